/*
 * Fills key, key-pair and CRL records from parts that are already decoded, and answers questions
 * about finished ones. The builders copy what they are given and check nothing, so whether a key
 * belongs to its certificate has to be settled elsewhere. Membership is decided by comparing whole
 * objects in a linear search. The two functions that return a code do their work inside
 * engineEntry() and are noexcept; the others let exceptions out to the caller.
 */
#include "keyring/db_records.h"

#include <algorithm>

#include "asn1/utility.h"
#include "runtime/frame.h"
#include "runtime/memory.h"

namespace jex {
namespace {

// Shared by the builders of key and key-pair records. It sets the ID, the label and both flags, so
// no old value of these survives when a record is used again.
void describe(JEXASNKeyDbRecord& record, const JEXASNLabelString& label, bool trusted, bool isDefault) {
  record.recordId.set_value(0);
  record.label = label;
  record.flags.set_flags(trusted, isDefault);
}

// Calls compare() on one element after another and stops at the first that answers 0. An empty
// container gives false.
template <class Container>
bool contains(const Container& container, const JEXASNObject& object) {
  return std::any_of(container.begin(), container.end(),
                     [&](const JEXASNObject& element) { return element.compare(object) == 0; });
}

}  // namespace

// Fills the alternative that has a certificate alone; the overload below fills certificateAndKey.
void KMLYR_BuildKeyRecord(const JEXASNx509Certificate& certificate, const JEXASNLabelString& label,
                          JEXASNKeyRecord& record, bool trusted, bool isDefault) {
  const JEXTraceScope scope("KMLYR_BuildKeyRecord()");
  *record.recordType.certificate = certificate;
  describe(record, label, trusted, isDefault);
}

void KMLYR_BuildKeyRecord(const JEXASNx509Certificate& certificate, const JEXASNEncryptedPrivateKeyInfo& key,
                          const JEXASNLabelString& label, JEXASNKeyRecord& record, bool trusted,
                          bool isDefault) {
  const JEXTraceScope scope("KMLYR_BuildKeyRecord()");
  record.recordType.certificateAndKey->certificate = certificate;
  // The key is copied in its encrypted form, so no password is needed here and the record stays
  // under the password that the key came with.
  record.recordType.certificateAndKey->encryptedPrivateKeyInfo = key;
  describe(record, label, trusted, isDefault);
}

void KMLYR_BuildKeyPairRecord(const JEXASNCertificationRequest& request,
                              const JEXASNEncryptedPrivateKeyInfo& key, const JEXASNLabelString& label,
                              JEXASNKeyPairRecord& record) {
  const JEXTraceScope scope("KMLYR_BuildKeyPairRecord()");
  record.recordType.keyPair->certificationRequest = request;
  record.recordType.keyPair->encryptedPrivateKeyInfo = key;
  // A request has no certificate yet that could be trusted, and a key pair is never built as the
  // default key.
  describe(record, label, /*trusted=*/false, /*isDefault=*/false);
}

void KMLYR_BuildCRLRecord(const JEXASNCertificateList& crl, const JEXASNLabelString& label,
                          JEXASNCRLRecord& record) {
  const JEXTraceScope scope("KMLYR_BuildCRLRecord()");
  record.recordId.set_value(0);
  record.crl = crl;
  record.label = label;
}

bool KMLYR_GetIsTrusted(const JEXASNKeyRecord& record) {
  const JEXTraceScope scope("KMLYR_GetIsTrusted()");
  return record.flags.is_trusted();
}

void KMLYR_GetCertificateContainer(const JEXASNKeyRecordContainer& records, JEXASNCertificateContainer& out) {
  const JEXTraceScope scope("KMLYR_GetCertificateContainer()");
  // emplace_back() adds an empty certificate that the copy then fills in place. `out` is not
  // cleared and the order is kept: with 2 certificates there and 3 records, the first record's
  // certificate lands at index 2.
  for (const JEXASNKeyRecord& record : records) KMLYR_CopyObject(record.getCertificate(), out.emplace_back());
}

bool KMLYR_IsMemberCert(const JEXASNObject& certificate, const JEXASNCertificateContainer& container) {
  const JEXTraceScope scope("KMLYR_IsMemberCert()");
  return contains(container, certificate);
}

bool KMLYR_IsMemberKeyRec(const JEXASNKeyRecord& record, const JEXASNKeyRecordContainer& container) {
  const JEXTraceScope scope("KMLYR_IsMemberKeyRec()");
  return contains(container, record);
}

int KMLYR_ExtractDERCertFromKeyRec(uint8_t** data, uint32_t* length, const JEXASNKeyRecord& record) noexcept {
  return engineEntry("KMLYR_ExtractDERCertFromKeyRec()", [&] {
    // Checked before anything is encoded, so that the outputs are not touched when one of them is
    // null.
    if (!data || !length) return JEXKM_ERR_NULL_PARAMETER;
    handOutBytes(JEXASNUtility::getDEREncoding(record.getCertificate()), data, length);
    return JEXKM_OK;
  });
}

int KMLYR_ReCreateCertReqFromKeyPairRecord(const JEXASNKeyPairRecord& record, JEXBuffer& request) noexcept {
  return engineEntry("KMLYR_ReCreateCertReqFromKeyPairRecord()", [&] {
    // The encoding is complete before the assignment, so `request` keeps its old content if
    // encoding throws.
    request = JEXASNUtility::getDEREncoding(record.getKeyPair().certificationRequest);
    return JEXKM_OK;
  });
}

}  // namespace jex
