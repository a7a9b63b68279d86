#include "registry/labels.h"

#include "asn1/utility.h"
#include "base/trace.h"
#include "runtime/label_text.h"

namespace jex {

JEXString itemLabel(const char* label) {
  JEXASNUTF8String text;
  check(KMLYR_ConvertToasn_UTF8String(label, text));
  return JEXASNUtility::getAsString(text);
}

bool KMLYR_IsKeyLabelUsed(const JEXDataStore& store, const char* label) {
  const JEXTraceScope scope("KMLYR_IsKeyLabelUsed()");
  return label && JEXUtility::findItem(store, itemLabel(label),
                                       {ItemKind::Cert, ItemKind::KeyCert, ItemKind::Request});
}

void requireUnusedLabel(const JEXDataStore& store, const char* label) {
  if (KMLYR_IsKeyLabelUsed(store, label)) throw JEXDBException(DbError::DuplicateLabel);
}

}  // namespace jex
