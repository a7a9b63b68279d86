// Taking in a certificate for a key that the database holds: its first, or a renewal.

#include "items/receive.h"

#include "asn1/x509.h"
#include "items/item_marks.h"
#include "jexkm/items.h"
#include "records/ec_named_curve.h"
#include "registry/open_database.h"
#include "runtime/debug_log.h"
#include "runtime/frame.h"
#include "validation/validate.h"

namespace jex {

namespace {

/// A CA may encode the key otherwise than the request or the stored certificate does.
ItemQuery byKeyOf(const CertRecord& certificate) {
  return ItemQuery::bySameKey(certificate.subjectPublicKeyInfo());
}

std::optional<JEXStoreItem> requestFor(const JEXDataStore& store, const CertRecord& certificate) {
  return store.getItem(ItemKind::Request, byKeyOf(certificate));
}

}  // namespace

bool KMLYR_ReceiveCert(JEXDataStore& store, const CertRef& certificate, bool setDefault, bool keepDistrust) {
  const JEXTraceScope scope("KMLYR_ReceiveCert()");
  JEXDataStore::Transaction transaction(store);
  const auto request = requestFor(store, *certificate);
  if (!request) return false;

  JEXCertItem item(certificate, request->getLabelAsString());
  item.setTrusted(true);
  item.setDefault(setDefault);
  if (const auto copy =
          store.getItem(ItemKind::Cert, ItemQuery::byTbsCertificate(certificate->tbsCertificate()))) {
    if (keepDistrust && !copy->isTrusted()) item.setTrusted(false);
    static_cast<void>(store.deleteItem(*copy));  // One in a read-only secondary database may stay.
  }
  if (setDefault) KMLYR_KeyDbTurnOffDefault(store);
  if (!store.receiveCertificate(*request, item)) throw JEXDBException(DbError::UpdateRefused);
  transaction.commit();
  return true;
}

namespace {

/// A certificate whose EC key does not name its curve gives no record, so it must not take the place of a
/// request or of a certificate that does (JEXKM_ERR_ASN).
CertRef answerOf(const unsigned char* der, uint32_t derLen) {
  CertRef certificate = decodeCertRecord({der, derLen});
  KMLYR_CheckECNamedCurve(*certificate);
  return certificate;
}

/// The verdict is only recorded: a key's own certificate is taken although its issuers are not stored yet.
void recordValidation(const OpenDatabase& db, const CertRef& certificate) {
  try {
    KMLYR_ValidateCert(db, certificate);
  } catch (const JEXException& refusal) {
    if (refusal.getError() == AsnStatus::InvalidValue) throw;
  }
}

std::vector<JEXStoreItem> itemsWithKeyOf(const JEXDataStore& store, const CertRecord& certificate) {
  return store.getItems(ItemKind::KeyCert, byKeyOf(certificate));
}

int KMLYR_ReceiveCert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen,
                      bool setDefault) noexcept {
  return engineEntry("KMLYR_ReceiveCert()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!der || derLen == 0) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    const CertRef certificate = answerOf(der, derLen);
    recordValidation(db, certificate);
    if (!jex::KMLYR_ReceiveCert(db.store(), certificate, setDefault)) return JEXKM_ERR_REQKEY_FOR_CERT_NULL;
    db.dropValidationSetUp();
    return JEXKM_OK;
  });
}

int KMLYR_RenewCert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen) noexcept {
  return engineEntry("KMLYR_RenewCert()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!der || derLen == 0) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    const CertRef certificate = answerOf(der, derLen);
    if (itemsWithKeyOf(db.store(), *certificate).empty()) return JEXKM_ERR_KEY_GET_BY_LABEL;
    recordValidation(db, certificate);

    int result = JEXKM_OK;
    JEXDataStore::Transaction transaction(db.store());
    for (const JEXStoreItem& item : itemsWithKeyOf(db.store(), *certificate)) {
      JEXStoreItem renewed = item;
      renewed.setCertificate(certificate);
      // Refused also when another item holds the new certificate already.
      const int code =
          guarded([&] { return db.store().updateItem(item, renewed) ? JEXKM_OK : JEXKM_ERR_DATABASE; });
      throwIfMemoryRanOut(code);
      if (code != JEXKM_OK) result = JEXKM_ERR_DATABASE;
    }
    transaction.commit();
    db.dropValidationSetUp();
    return result;
  });
}

/// The first stored certificate that is the same, or that starts and ends no later, decides.
bool renewsAnyOf(const CertRecord& certificate, const std::vector<JEXStoreItem>& items) {
  const auto offered = decode<JEXASNx509Certificate>(certificate.der());
  const JEXASNValidity& period = offered.tbsCertificate.validity;
  for (const JEXStoreItem& item : items) {
    const auto stored = decode<JEXASNx509Certificate>(item.certificate()->der());
    if (offered.compare(stored) == 0) return false;
    const JEXASNValidity& former = stored.tbsCertificate.validity;
    if (JEXASNTarnTime::compare(period.notBefore, former.notBefore) >= 0 &&
        JEXASNTarnTime::compare(period.notAfter, former.notAfter) >= 0) {
      return true;
    }
  }
  return false;
}

int KMLYR_CheckCertAsRenewal(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen,
                             bool* isRenewal) noexcept {
  return engineEntry("KMLYR_CheckCertAsRenewal()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!der || derLen == 0 || !isRenewal) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    *isRenewal = false;
    const CertRef certificate = answerOf(der, derLen);
    *isRenewal = renewsAnyOf(*certificate, itemsWithKeyOf(db.store(), *certificate));
    debugLog("KMLYR_CheckCertAsRenewal() 0500, status=%d", *isRenewal);
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_ReceiveCert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen, int setDefault) {
  return exportEntry("JEXKM_ReceiveCert", handle,
                     [&] { return KMLYR_ReceiveCert(handle, der, derLen, setDefault != 0); });
}

int JEXKM_RenewCert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen) {
  return exportEntry("JEXKM_RenewCert", handle, [&] { return KMLYR_RenewCert(handle, der, derLen); });
}

int JEXKM_CheckCertAsRenewal(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen,
                             bool* isRenewal) {
  return exportEntry("JEXKM_CheckCertAsRenewal", handle,
                     [&] { return KMLYR_CheckCertAsRenewal(handle, der, derLen, isRenewal); });
}
