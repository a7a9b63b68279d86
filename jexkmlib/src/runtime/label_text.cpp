/*
 * Passes labels to the ASN.1 setters, and reads one back into a block of its own.
 */
#include "runtime/label_text.h"

#include "asn1/utility.h"
#include "base/trace.h"

namespace jex {

AsnStatus KMLYR_ConvertToasn_UTF8String(std::string_view label, JEXASNUTF8String& out) {
  const JEXTraceScope scope("KMLYR_ConvertToasn_UTF8String()");
  JEXASNUtility::setUTF8String(out, label);
  // The answer is the same on each return, so it tells nothing about the label.
  return AsnStatus::Ok;
}

void KMLYR_ConvertToJEXASNLabelString(std::string_view label, JEXASNLabelString& out) {
  const JEXTraceScope scope("KMLYR_ConvertToJEXASNLabelString()");
  out.set_value_visible(label);
}

CallerText KMLYR_GetStringFromJEXASNLabelString(const JEXASNLabelString& label) {
  const JEXTraceScope scope("KMLYR_GetStringFromJEXASNLabelString()");
  // Throws std::bad_alloc when memory is short.
  return copyText(JEXASNUtility::getAsString(label));
}

}  // namespace jex
