/*
 * Builds, labels and searches the records of a key ring held in memory. The searches go through
 * firstRecord(), which takes the first match in file order and returns a copy, so a result stays
 * valid when the ring changes or ends. They scan the records one by one and give nothing when none
 * fits.
 */
#include "keyring/ring.h"

#include <algorithm>

namespace jex {
namespace {

template <class Test>
std::optional<KeyRingRecord> firstRecord(const KeyRing& ring, Test test) {
  const auto found = std::ranges::find_if(ring.records, test);
  return found == ring.records.end() ? std::nullopt : std::optional(WebDb_CopyRecord(*found));
}

// Compares whole fields byte for byte, so names that differ only in their encoding do not match.
std::optional<KeyRingRecord> firstWith(const KeyRing& ring, JEXBuffer KeyRingRecord::*field, ByteView bytes) {
  return firstRecord(ring, [&](const KeyRingRecord& record) { return sameBytes(record.*field, bytes); });
}

// "ca" becomes 63 61 00. Storing and searching both use this form, so they agree on the zero byte.
JEXBuffer labelField(std::string_view text) {
  JEXBuffer field(asBytes(text));
  field.append(uint8_t{0});
  return field;
}

}  // namespace

void KeyRingRecord::setLabel(std::string_view text) { label = labelField(text); }

std::string_view KeyRingRecord::labelText() const {
  const std::string_view field = asText(label);
  return field.substr(0, field.find('\0'));
}

std::optional<KeyRingRecord> WebDb_MakeRecord(ByteView subjectName, ByteView publicKeyInfo,
                                              std::string_view label, uint8_t flags) {
  if (subjectName.empty() || publicKeyInfo.empty() || label.empty()) return std::nullopt;
  KeyRingRecord record;
  record.setLabel(label);
  record.subjectName.assign(subjectName);
  record.publicKeyInfo.assign(publicKeyInfo);
  record.flags = flags;
  return record;
}

std::optional<KeyRingRecord> WebDb_NextRecordCopy(const KeyRing& ring, size_t& cursor) {
  // The cursor moves only when a record is returned; at the end it stays, and further calls keep
  // giving none.
  return cursor < ring.records.size() ? std::optional(WebDb_CopyRecord(ring.records[cursor++]))
                                      : std::nullopt;
}

std::optional<KeyRingRecord> WebDb_FindKeyCertRecord(const KeyRing& ring) {
  return firstRecord(ring, WebDb_IsKeyCertRecord);
}

std::optional<KeyRingRecord> WebDb_FindBySubject(const KeyRing& ring, ByteView subjectName) {
  return firstWith(ring, &KeyRingRecord::subjectName, subjectName);
}

std::optional<KeyRingRecord> WebDb_FindByPublicKey(const KeyRing& ring, ByteView publicKeyInfo) {
  return firstWith(ring, &KeyRingRecord::publicKeyInfo, publicKeyInfo);
}

std::optional<KeyRingRecord> WebDb_FindByLabel(const KeyRing& ring, std::string_view label) {
  // The zero byte takes part in the comparison: a field that holds "ca" without one is not found.
  return firstWith(ring, &KeyRingRecord::label, labelField(label));
}

}  // namespace jex
