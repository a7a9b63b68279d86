// Private keys between their clear and their encrypted PKCS#8 form, without a database.

#include "asn1/pkcs8.h"
#include "jexkm/items.h"
#include "jexlyr/crypto/utility.h"
#include "keydb/private_keys.h"
#include "records/asn_text.h"
#include "records/key_item.h"
#include "runtime/frame.h"

namespace jex {
namespace {

constexpr int32_t kPkcs8KeyInfo = 1;

RecordPtr<JEXKM_PrivKeyInfoItem> KMLYR_GetPrivKeyInfoItemFromAsnPrivKeyInfo(const JEXASNPrivateKeyInfo& key) {
  const JEXTraceScope scope("KMLYR_GetPrivKeyInfoItemFromAsnPrivKeyInfo()");
  auto item = newRecord<JEXKM_PrivKeyInfoItem>();
  JEXBuffer scratch = JEXBuffer::secret();
  handOutBytes(key.get_encoding(scratch), &item->der, &item->derLen);
  item->kind = kPkcs8KeyInfo;
  item->version = key.version.get_value();
  item->keySize = JEXKRYUtility::getKeySizeInBits(key);
  handOutBytes(key.privateKeyAlgorithm.get_encoding(scratch), &item->algorithmDer, &item->algorithmDerLen);
  item->algorithmOid = KMLYR_GetOIDString(key.privateKeyAlgorithm.algorithm).release();
  item->algorithmName = KMLYR_GetOIDNameString(key.privateKeyAlgorithm.algorithm).release();
  handOutBytes(key.privateKey.get_encoding(scratch), &item->privateKey, &item->privateKeyLen);
  return item;
}

/// `keystoreType` chooses the scheme.
int encryptKey(ByteView der, const char* password, JEXKM_KeystoreType keystoreType,
               JEXKM_EPKIItem** epkiItem) {
  if (!epkiItem || der.empty() || !password) return JEXKM_ERR_NULL_PARAMETER;
  *epkiItem = nullptr;
  const auto key = decode<JEXASNPrivateKeyInfo>(der);
  // The decryption gives the version out as a number, so a key whose version is none, or too large, would
  // not come back: it is refused here with the code that the decryption would give.
  static_cast<void>(key.version.get_value());
  JEXASNEncryptedPrivateKeyInfo encrypted;
  KMLYR_GetEncryptedPrivateKeyInfo(key, asBytes(password), encrypted, keystoreType);
  *epkiItem = KMLYR_GetEPKIItemFromAsnEPKI(encrypted).release();
  return JEXKM_OK;
}

int KMLYR_GetEPKIItemFromPrivateKey(ByteView der, const char* password, JEXKM_EPKIItem** epkiItem) noexcept {
  return engineEntry("KMLYR_GetEPKIItemFromPrivateKey()",
                     [&] { return encryptKey(der, password, JEXKM_KEYSTORE_DEFAULT_STRONG, epkiItem); });
}

int KMLYR_GetEPKIItemFromPrivateKeyDeprecated(ByteView der, const char* password,
                                              JEXKM_EPKIItem** epkiItem) noexcept {
  return engineEntry("KMLYR_GetEPKIItemFromPrivateKeyDeprecated()",
                     [&] { return encryptKey(der, password, JEXKM_KEYSTORE_DEFAULT, epkiItem); });
}

int KMLYR_GetPrivKeyInfoItemFromEPKIItem(const JEXKM_EPKIItem* epkiItem, ByteView password,
                                         JEXKM_PrivKeyInfoItem** keyItem) noexcept {
  return engineEntry("KMLYR_GetPrivKeyInfoItemFromEPKIItem()", [&] {
    if (!keyItem || !epkiItem) return JEXKM_ERR_NULL_PARAMETER;
    *keyItem = nullptr;
    if (!epkiItem->der && epkiItem->derLen != 0) return JEXKM_ERR_NULL_PARAMETER;

    JEXASNPrivateKeyInfo key;
    KMLYR_GetPrivateKeyInfo(decode<JEXASNEncryptedPrivateKeyInfo>({epkiItem->der, epkiItem->derLen}),
                            password, key);
    *keyItem = KMLYR_GetPrivKeyInfoItemFromAsnPrivKeyInfo(key).release();
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_GetEPKIItemFromPrivateKey(const unsigned char* der, uint32_t derLen, const char* password,
                                    JEXKM_EPKIItem** epkiItem) {
  return exportEntry("JEXKM_GetEPKIItemFromPrivateKey", [&] {
    return KMLYR_GetEPKIItemFromPrivateKey(bytesOrEmpty(der, derLen), password, epkiItem);
  });
}

int JEXKM_GetEPKIItemFromPrivateKeyDeprecated(const unsigned char* der, uint32_t derLen, const char* password,
                                              JEXKM_EPKIItem** epkiItem) {
  return exportEntry("JEXKM_GetEPKIItemFromPrivateKeyDeprecated", [&] {
    return KMLYR_GetEPKIItemFromPrivateKeyDeprecated(bytesOrEmpty(der, derLen), password, epkiItem);
  });
}

int JEXKM_GetPrivKeyInfoItemFromEPKIItem(const JEXKM_EPKIItem* epkiItem, const char* password,
                                         JEXKM_PrivKeyInfoItem** keyItem) {
  return exportEntry("JEXKM_GetPrivKeyInfoItemFromEPKIItem", [&] {
    if (!password) return JEXKM_ERR_NULL_PARAMETER;
    return KMLYR_GetPrivKeyInfoItemFromEPKIItem(epkiItem, asBytes(password), keyItem);
  });
}
