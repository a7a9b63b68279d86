// Labels between text and their two ASN.1 forms. A label is taken as it stands: no trimming, no case folding.
#pragma once

#include "base/error_numbers.h"
#include "runtime/memory.h"

namespace jex {

class JEXASNLabelString;
class JEXASNUTF8String;

/// The label of a store item.
AsnStatus KMLYR_ConvertToasn_UTF8String(std::string_view label, JEXASNUTF8String& out);

/// The label of a key database's record. Throws the status of a label that the type refuses.
void KMLYR_ConvertToJEXASNLabelString(std::string_view label, JEXASNLabelString& out);

CallerText KMLYR_GetStringFromJEXASNLabelString(const JEXASNLabelString& label);

}  // namespace jex
