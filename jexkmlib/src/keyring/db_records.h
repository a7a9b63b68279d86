// Making and asking the records of a key database. What is not noexcept throws.
#pragma once

#include <vector>

#include "asn1/records.h"

namespace jex {

/// A private key without a certificate, for which the records of a database have no place.
struct BareKeyRecord {
  JEXString label;
  JEXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo{JEXASNSecurityType::Secure};
  JEXBuffer publicKeyInfo;  ///< The DER of the key's SubjectPublicKeyInfo; empty when it is not known.
};

/// The whole content of a key database or a key ring.
struct DatabaseRecords {
  JEXASNKeyRecordContainer keyRecords;
  JEXASNKeyPairRecordContainer keyPairs;
  std::vector<BareKeyRecord> bareKeys;
  JEXASNCRLRecordContainer crls;
};

// Each of these fills a new record.
void KMLYR_BuildKeyRecord(const JEXASNx509Certificate& certificate, const JEXASNLabelString& label,
                          JEXASNKeyRecord& record, bool trusted, bool isDefault);
void KMLYR_BuildKeyRecord(const JEXASNx509Certificate& certificate, const JEXASNEncryptedPrivateKeyInfo& key,
                          const JEXASNLabelString& label, JEXASNKeyRecord& record, bool trusted,
                          bool isDefault);
void KMLYR_BuildKeyPairRecord(const JEXASNCertificationRequest& request,
                              const JEXASNEncryptedPrivateKeyInfo& key, const JEXASNLabelString& label,
                              JEXASNKeyPairRecord& record);
void KMLYR_BuildCRLRecord(const JEXASNCertificateList& crl, const JEXASNLabelString& label,
                          JEXASNCRLRecord& record);

bool KMLYR_GetIsTrusted(const JEXASNKeyRecord& record);

/// Appends the certificate of each record.
void KMLYR_GetCertificateContainer(const JEXASNKeyRecordContainer& records, JEXASNCertificateContainer& out);

// Whether an element has the same encoding.
bool KMLYR_IsMemberCert(const JEXASNObject& certificate, const JEXASNCertificateContainer& container);
bool KMLYR_IsMemberKeyRec(const JEXASNKeyRecord& record, const JEXASNKeyRecordContainer& container);

/// Release `*data` with JEXKM_Free().
int KMLYR_ExtractDERCertFromKeyRec(uint8_t** data, uint32_t* length, const JEXASNKeyRecord& record) noexcept;

/// The DER of the request as it is stored.
int KMLYR_ReCreateCertReqFromKeyPairRecord(const JEXASNKeyPairRecord& record, JEXBuffer& request) noexcept;

}  // namespace jex
