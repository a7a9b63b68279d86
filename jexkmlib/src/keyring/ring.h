// A key ring in memory.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/buffer.h"

namespace jex {

/// Any field may be empty. All but `label` and `opaqueData` are DER.
struct KeyRingRecord {
  static constexpr uint8_t kTrusted = 1;

  JEXBuffer label;  ///< With its zero byte.
  JEXBuffer subjectName;
  JEXBuffer opaqueData = JEXBuffer::secret();  ///< Of other programs; only carried along.
  JEXBuffer publicKeyInfo;
  JEXBuffer encryptedPrivateKey = JEXBuffer::secret();  ///< Under the ring's password.
  JEXBuffer certificates;                               ///< One after the other.
  JEXBuffer crl;
  uint8_t flags = 0;

  void setLabel(std::string_view text);
  /// Up to the first zero byte, or else to the end of the field.
  std::string_view labelText() const;

  friend bool operator==(const KeyRingRecord&, const KeyRingRecord&) = default;
};

struct KeyRing {
  std::vector<KeyRingRecord> records;  ///< In the order of the file.
  JEXBuffer password = JEXBuffer::secret();
  int64_t expiry = 0;  ///< Of the password, in seconds since 1970; 0 means never.
};

// The kinds of record. A CRL record may be of one of the other kinds too, and a record may be of none. A key
// without a certificate is a pending request, unless it has no subject to ask for: then it is a bare key.

/// The subject of a bare key as it is written: the empty Name. The format takes every key without a
/// certificate for a request, so a reader that follows it must find a subject that it can decode.
inline constexpr uint8_t kBareKeySubject[] = {0x30, 0x00};

/// No subject at all is how bare keys were written before.
inline bool WebDb_HasNoSubject(const KeyRingRecord& record) {
  return record.subjectName.empty() || sameBytes(record.subjectName, kBareKeySubject);
}

inline bool WebDb_IsKeyCertRecord(const KeyRingRecord& record) {
  return !record.encryptedPrivateKey.empty() && !record.certificates.empty();
}
inline bool WebDb_IsCertOnlyRecord(const KeyRingRecord& record) {
  return record.encryptedPrivateKey.empty() && !record.certificates.empty();
}
inline bool WebDb_IsRequestKeyRecord(const KeyRingRecord& record) {
  return !record.encryptedPrivateKey.empty() && record.certificates.empty() && !WebDb_HasNoSubject(record);
}
inline bool WebDb_IsBareKeyRecord(const KeyRingRecord& record) {
  return !record.encryptedPrivateKey.empty() && record.certificates.empty() && WebDb_HasNoSubject(record);
}
inline bool WebDb_IsCRLRecord(const KeyRingRecord& record) { return !record.crl.empty(); }

inline void WebDb_AppendRecord(KeyRing& ring, KeyRingRecord record) {
  ring.records.push_back(std::move(record));
}
inline KeyRingRecord WebDb_CopyRecord(const KeyRingRecord& record) { return record; }

/// None when an input is empty.
std::optional<KeyRingRecord> WebDb_MakeRecord(ByteView subjectName, ByteView publicKeyInfo,
                                              std::string_view label, uint8_t flags);

/// A copy of the record at `cursor`, which starts at 0 and moves on; none at the end.
std::optional<KeyRingRecord> WebDb_NextRecordCopy(const KeyRing& ring, size_t& cursor);

// A copy of the first such record.
std::optional<KeyRingRecord> WebDb_FindKeyCertRecord(const KeyRing& ring);
std::optional<KeyRingRecord> WebDb_FindBySubject(const KeyRing& ring, ByteView subjectName);
std::optional<KeyRingRecord> WebDb_FindByPublicKey(const KeyRing& ring, ByteView publicKeyInfo);
std::optional<KeyRingRecord> WebDb_FindByLabel(const KeyRing& ring, std::string_view label);

}  // namespace jex
