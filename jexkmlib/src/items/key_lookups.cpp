// Stored items as key records: by label, with their issuers, by public key, and the default key.

#include "asn1/pkcs8.h"
#include "jexkm/items.h"
#include "jexlyr/crypto/key.h"
#include "keydb/keystore_type.h"
#include "keydb/private_keys.h"
#include "records/key_item.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "registry/ozmval.h"
#include "runtime/frame.h"

namespace jex {
namespace {

/// `item` is a certificate, with or without a key.
RecordPtr<JEXKM_KeyItem> certificateRecord(const JEXStoreItem& item) {
  return item.is<JEXKeyCertItem>() ? KMLYR_GetKeyItemFromKeyCertItem(JEXKeyCertItem(item))
                                   : KMLYR_GetKeyItemFromCertItem(JEXCertItem(item));
}

std::optional<JEXStoreItem> findCertificate(const JEXDataStore& store, const ItemQuery& query) {
  auto withKey = store.getItem(ItemKind::KeyCert, query);
  return withKey ? withKey : store.getItem(ItemKind::Cert, query);
}

RecordPtr<JEXKM_KeyItem> bareKeyRecord(const JEXDataStore& store, const JEXKeyItem& item) {
  auto record = KMLYR_GetKeyItemFromKeyItem(item);
  if (!record->epki && !item.getPrivateKey().getExternalKey()) {
    JEXASNPrivateKeyInfo key;
    JEXASNEncryptedPrivateKeyInfo underEmptyPassword;
    item.getKeyInfo(key);
    KMLYR_GetEncryptedPrivateKeyInfo(key, {}, underEmptyPassword, KMLYR_GetKeystoreTypeFromDataStore(&store));
    record->epki = KMLYR_GetEPKIItemFromAsnEPKI(underEmptyPassword).release();
  }
  return record;
}

/// A database whose CRLs cannot be read still answers for its other labels.
std::optional<JEXCrlItem> findReadableCrl(const JEXDataStore& store, const char* label) {
  try {
    return findByLabel<JEXCrlItem>(store, label);
  } catch (const JEXException&) {
    return std::nullopt;
  }
}

int KMLYR_GetKeyItemByDSLabel(const JEXDataStore& store, const char* label,
                              JEXKM_KeyItem** keyItem) noexcept {
  return engineEntry("KMLYR_GetKeyItemByDSLabel()", [&] {
    if (const auto certificate = findCertificate(store, ItemQuery::byLabel(itemLabel(label)))) {
      *keyItem = certificateRecord(*certificate).release();
    } else if (const auto key = findByLabel<JEXKeyItem>(store, label)) {
      *keyItem = bareKeyRecord(store, *key).release();
    } else if (const auto crl = findReadableCrl(store, label)) {
      *keyItem = KMLYR_GetKeyItem(*crl).release();
    } else {
      return JEXKM_ERR_KEY_GET_BY_LABEL;
    }
    return JEXKM_OK;
  });
}

int KMLYR_GetKeyItemByLabel(JEXKM_DB_HANDLE handle, const char* label, JEXKM_KeyItem** keyItem) noexcept {
  return engineEntry("KMLYR_GetKeyItemByLabel()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!keyItem || !label) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("keyLabel:", label);
    *keyItem = nullptr;
    return KMLYR_GetKeyItemByDSLabel(OpenDatabase(handle).store(), label, keyItem);
  });
}

/// The stored items of the certificate's issuers, from the root down. A self-issued certificate has none.
std::vector<JEXStoreItem> KMLYR_GetIssuerChainKey(const OpenDatabase& db, const CertRef& certificate) {
  const JEXTraceScope scope("KMLYR_GetIssuerChainKey()");
  if (decode<JEXASNx500Name>(certificate->subject()).compare(decode<JEXASNx500Name>(certificate->issuer())) ==
      0)
    return {};

  const auto manager = KMLYR_MakeJEXVALManager(db.entry());
  if (!manager) throw JEXKM_ERR_NOT_INITIALIZED;
  auto [status, chain] = manager->getChain(certificate);
  if (status != ValidationStatus::Valid) throw JEXVALException(status);
  if (chain.size() <= 1) throw JEXKM_ERR_FIND_ISSUER_CHAIN;
  chain.pop_back();

  std::vector<JEXStoreItem> issuers;
  for (const CertRef& issuer : chain) {
    // Not by issuer and serial number, which a stored forgery may share.
    const auto query = ItemQuery::byTbsCertificate(issuer->tbsCertificate());
    if (auto item = findCertificate(db.store(), query)) issuers.push_back(std::move(*item));
  }
  return issuers;
}

int KMLYR_GetMSKeyItemListByLabel(const OpenDatabase& db, const char* label,
                                  JEXKM_KeyItemList** list) noexcept {
  return engineEntry("KMLYR_GetMSKeyItemListByLabel()", [&] {
    const auto item = findCertificate(db.store(), ItemQuery::byLabel(itemLabel(label)));
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;

    ListBuilder<JEXKM_KeyItemList> records;
    records.append(certificateRecord(*item));
    for (const auto& issuer : KMLYR_GetIssuerChainKey(db, item->certificate()))
      records.append(certificateRecord(issuer));
    *list = records.release();
    return JEXKM_OK;
  });
}

int KMLYR_GetKeyItemListByLabel(JEXKM_DB_HANDLE handle, const char* label,
                                JEXKM_KeyItemList** list) noexcept {
  return engineEntry("KMLYR_GetKeyItemListByLabel()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!list || !label) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("label:", label);
    *list = nullptr;
    return KMLYR_GetMSKeyItemListByLabel(OpenDatabase(handle), label, list);
  });
}

int KMLYR_GetKeyItemsByPublicKey(JEXKM_DB_HANDLE handle, uint32_t spkiLen, const unsigned char* spki,
                                 JEXKM_KeyItemList** list) noexcept {
  return engineEntry("KMLYR_GetKeyItemsByPublicKey()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!list || !spki) return JEXKM_ERR_NULL_PARAMETER;
    *list = nullptr;

    const OpenDatabase db(handle);
    const auto publicKey = decode<JEXASNSubjectPublicKeyInfo>({spki, spkiLen});
    const auto query = ItemQuery::byPublicKey(publicKey.get_encoding());
    auto items = db.store().getItems(ItemKind::KeyCert, query);
    if (items.empty()) items = db.store().getItems(ItemKind::Cert, query);

    ListBuilder<JEXKM_KeyItemList> records;
    for (const auto& item : items) records.append(certificateRecord(item));
    *list = records.release();
    return JEXKM_OK;
  });
}

int KMLYR_GetDefaultKeyItem(JEXKM_DB_HANDLE handle, JEXKM_KeyItem** keyItem) noexcept {
  return engineEntry("KMLYR_GetDefaultKeyItem()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!keyItem) return JEXKM_ERR_NULL_PARAMETER;
    *keyItem = nullptr;

    const auto keys = OpenDatabase(handle).store().getItems(ItemKind::KeyCert, ItemQuery::all());
    const auto found = std::ranges::find_if(keys, &JEXStoreItem::isDefault);
    if (found != keys.end()) *keyItem = certificateRecord(*found).release();
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_GetKeyItemByLabel(JEXKM_DB_HANDLE handle, const char* label, JEXKM_KeyItem** keyItem) {
  return exportEntry("JEXKM_GetKeyItemByLabel", handle,
                     [&] { return KMLYR_GetKeyItemByLabel(handle, label, keyItem); });
}

int JEXKM_GetKeyItemListByLabel(JEXKM_DB_HANDLE handle, const char* label, JEXKM_KeyItemList** list) {
  return exportEntry("JEXKM_GetKeyItemListByLabel", handle,
                     [&] { return KMLYR_GetKeyItemListByLabel(handle, label, list); });
}

int JEXKM_GetKeyItemsByPublicKey(JEXKM_DB_HANDLE handle, uint32_t spkiLen, const unsigned char* spki,
                                 JEXKM_KeyItemList** list) {
  return exportEntry("JEXKM_GetKeyItemsByPublicKey", handle,
                     [&] { return KMLYR_GetKeyItemsByPublicKey(handle, spkiLen, spki, list); });
}

int JEXKM_GetDefaultKeyItem(JEXKM_DB_HANDLE handle, JEXKM_KeyItem** keyItem) {
  return exportEntry("JEXKM_GetDefaultKeyItem", handle,
                     [&] { return KMLYR_GetDefaultKeyItem(handle, keyItem); });
}
