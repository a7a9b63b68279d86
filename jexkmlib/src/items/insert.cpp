// Inserting certificates, keys and requests. A key is checked as the store gives it back, inside the
// transaction that inserts it, so one that does not fit is never seen by anyone.

#include "asn1/pkcs10.h"
#include "asn1/pkcs8.h"
#include "items/item_marks.h"
#include "jexkm/items.h"
#include "jexlyr/crypto/utility.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "validation/validate.h"

namespace jex {
namespace {

// Decodes only the outer structure; the private key inside remains encrypted.
JEXEncKeyItem encryptedKey(ByteView epki, const char* label) {
  return {decode<JEXASNEncryptedPrivateKeyInfo>(epki), itemLabel(label)};
}

// Finds the item by its kind and label, so it relies on that label leading to the item just
// inserted. An item that cannot be found is thrown as a read error.
JEXStoreItem readBack(const JEXDataStore& store, const JEXStoreItem& inserted) {
  auto item = store.getItem(inserted.kind(), ItemQuery::byLabel(inserted.getLabelAsString()));
  if (!item) throw JEXDBException(DbError::Read);
  return std::move(*item);
}

// Clears the old default, inserts, reads back and compares the pair, all before the commit. Any
// failure on the way leaves the function without commit(), so neither the new item nor the change
// of default lasts.
int insertWithKey(JEXDataStore& store, const JEXEncKeyCertItem& item) {
  JEXDataStore::Transaction transaction(store);
  if (item.isDefault()) KMLYR_KeyDbTurnOffDefault(store);
  if (!store.insertItem(item)) return JEXKM_ERR_DATABASE;
  // The certificate is the caller's, while the key comes from the store. The check therefore also
  // covers whether the stored key can be read and used again.
  const int code = KMLYR_ValidateKeyPair(store, *item.certificate(), readBack(store, item));
  if (code == JEXKM_OK) transaction.commit();
  return code;
}

// Inserts a certificate alone if `epkiLen` is 0, and otherwise a certificate with its encrypted
// key. Both ways require that the certificate validates; only the second compares keys and uses a
// transaction of its own.
int KMLYR_InsertKey(JEXKM_DB_HANDLE handle, const char* label, uint32_t certLen, const unsigned char* cert,
                    uint32_t epkiLen, const unsigned char* epki, bool trusted, bool isDefault) noexcept {
  const auto insert = [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    // A length of 0 means that there is no key, whatever `epki` is. A length without a pointer is
    // refused, so that a lost key is not taken for a certificate inserted alone.
    if (certLen == 0 || !cert || textOrEmpty(label).empty() || (epkiLen != 0 && !epki))
      return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("keyLabel:", label);

    const OpenDatabase db(handle);
    JEXCertItem certificate(decodeCertRecord({cert, certLen}), itemLabel(label));
    // The mark is the caller's choice, unlike in KMLYR_StoreCACertX, where it follows from
    // validation. It does not replace the validation below.
    certificate.setTrusted(trusted);
    // Guarded apart, so that no refusal is taken for a failure to write.
    throwIfFailed(guarded([&] {
      KMLYR_ValidateCert(db, certificate.certificate());
      return JEXKM_OK;
    }));

    int code = JEXKM_OK;
    if (epkiLen == 0) {
      // `isDefault` has no effect on this path, as the flag is set only for an item with a key.
      if (!db.store().insertItem(certificate)) code = JEXKM_ERR_DATABASE;
    } else {
      certificate.setDefault(isDefault);
      code = insertWithKey(db.store(), {encryptedKey({epki, epkiLen}, label), certificate});
    }
    // After a mismatch of the pair the insert was not committed, so the set-up still matches the
    // database. Any other outcome, database errors included, drops it.
    if (code != JEXKM_ERR_VALIDATION_KEY_PAIR) db.dropValidationSetUp();
    return code;
  };
  return engineEntry("KMLYR_InsertKey()", insert, JEXKM_ERR_DATABASE_WRITE);
}

// Requires both the request and the key, and compares the two after the insert but before the
// commit.
int KMLYR_InsertReqKey(JEXKM_DB_HANDLE handle, const char* label, uint32_t requestLen,
                       const unsigned char* request, uint32_t epkiLen, const unsigned char* epki) noexcept {
  return engineEntry("KMLYR_InsertReqKey()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (textOrEmpty(label).empty() || requestLen == 0 || epkiLen == 0 || !request || !epki)
      return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    const auto decoded = decode<JEXASNCertificationRequest>({request, requestLen});
    const JEXEncKeyCertReqItem item(encryptedKey({epki, epkiLen}, label), decoded);

    JEXDataStore::Transaction transaction(db.store());
    if (!db.store().insertItem(item)) return JEXKM_ERR_DATABASE;
    const JEXStoreItem stored = readBack(db.store(), item);
    // Both halves are taken from the item as the store returned it. If they do not belong
    // together, the return below leaves the transaction uncommitted and the request disappears
    // again.
    if (!JEXKRYUtility::checkKeyPair({stored.getPublicKey(), stored.getPrivateKey()},
                                     db.store().getAlgorithmFactory())) {
      traceDetail("checkKeyPair failed:", label);
      return JEXKM_ERR_VALIDATION_KEY_PAIR;
    }
    transaction.commit();
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

// Any value other than 0 counts as true for the two flags.
int JEXKM_InsertKey(JEXKM_DB_HANDLE handle, const char* label, uint32_t certLen, const unsigned char* cert,
                    uint32_t epkiLen, const unsigned char* epki, uint8_t trusted, uint8_t isDefault) {
  return exportEntry("JEXKM_InsertKey", handle, [&] {
    return KMLYR_InsertKey(handle, label, certLen, cert, epkiLen, epki, trusted != 0, isDefault != 0);
  });
}

int JEXKM_InsertKeyItem(JEXKM_DB_HANDLE handle, const JEXKM_KeyItem* keyItem) {
  return exportEntry("JEXKM_InsertKeyItem", handle, [&] {
    if (!keyItem) return JEXKM_ERR_NULL_PARAMETER;
    // Only the first entry of the list is used, so that is the one that has to exist.
    if (!keyItem->hasCertificate || !keyItem->certList || !keyItem->certList->item)
      return JEXKM_ERR_KEYREC_CERTIFICATE_NULL;
    const JEXKM_EPKIItem* key = keyItem->hasPrivateKey ? keyItem->epki : nullptr;
    // Storing the certificate alone would tell the caller that its key is safe.
    if (keyItem->hasPrivateKey && (!key || key->derLen == 0)) return JEXKM_ERR_NULL_PARAMETER;

    const JEXKM_CertItem& certificate = *keyItem->certList->item;
    // Without a key the length passed is 0, which KMLYR_InsertKey reads as a certificate alone.
    // The label and the certificate's bytes are not checked here but further down that path.
    return JEXKM_InsertKey(handle, keyItem->label, certificate.derLen, certificate.der, key ? key->derLen : 0,
                           key ? key->der : nullptr, static_cast<uint8_t>(keyItem->isTrusted),
                           static_cast<uint8_t>(keyItem->isDefault));
  });
}

int JEXKM_InsertReqKey(JEXKM_DB_HANDLE handle, const char* label, uint32_t requestLen,
                       const unsigned char* request, uint32_t epkiLen, const unsigned char* epki) {
  return exportEntry("JEXKM_InsertReqKey", handle,
                     [&] { return KMLYR_InsertReqKey(handle, label, requestLen, request, epkiLen, epki); });
}

int JEXKM_InsertReqKeyItem(JEXKM_DB_HANDLE handle, const JEXKM_ReqKeyItem* item) {
  return exportEntry("JEXKM_InsertReqKeyItem", handle, [&] {
    // These pointers are followed right below, so they are checked here; empty labels and lengths
    // are left to KMLYR_InsertReqKey.
    if (!item || !item->epki || !item->certReq) return JEXKM_ERR_NULL_PARAMETER;
    return JEXKM_InsertReqKey(handle, item->label, item->certReq->derLen, item->certReq->der,
                              item->epki->derLen, item->epki->der);
  });
}
