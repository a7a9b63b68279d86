/*
 * Finds the certificate or key in a record by asking which alternative of recordType is selected
 * and reading that one alone. Results refer into the record, so they must not outlive it.
 */
#include "asn1/records.h"

namespace jex {

const JEXASNx509Certificate& JEXASNKeyRecord::getCertificate() const {
  switch (recordType.selected()) {
    case JEXASNRecordType::kCertificate: return *recordType.certificate;
    case JEXASNRecordType::kCertificateAndKey: return recordType.certificateAndKey->certificate;
    default: throw JEXASNException(AsnStatus::NoValue);
  }
}

const JEXASNEncryptedPrivateKeyInfo* JEXASNKeyRecord::getEncryptedPrivateKeyInfo() const {
  switch (recordType.selected()) {
    case JEXASNRecordType::kKeyPair: return &recordType.keyPair->encryptedPrivateKeyInfo;
    case JEXASNRecordType::kCertificateAndKey: return &recordType.certificateAndKey->encryptedPrivateKeyInfo;
    // A certificate without a key is an ordinary record, hence null and no exception.
    default: return nullptr;
  }
}

const JEXASNKeyPair& JEXASNKeyPairRecord::getKeyPair() const {
  // Checked first, because keyPair has meaning only while it is selected.
  if (recordType.selected() != JEXASNRecordType::kKeyPair) throw JEXASNException(AsnStatus::NoValue);
  return *recordType.keyPair;
}

}  // namespace jex
