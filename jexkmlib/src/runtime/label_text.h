// Labels between text and their two ASN.1 forms. A label is taken as it stands: no trimming, no case folding.
#pragma once

#include "asn1/records.h"
#include "runtime/memory.h"

namespace jex {

/// The label of a store item.
AsnStatus KMLYR_ConvertToasn_UTF8String(std::string_view label, JEXASNUTF8String& out);

/// The label of a key database's record.
void KMLYR_ConvertToJEXASNLabelString(std::string_view label, JEXASNLabelString& out);

CallerText KMLYR_GetStringFromJEXASNLabelString(const JEXASNLabelString& label);

}  // namespace jex
