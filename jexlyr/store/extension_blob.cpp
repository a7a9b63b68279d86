/*
 * Finds a certificate by its label, decodes it and returns the value of one extension, first
 * decrypting it with the item's own private key if the id marks an encrypted symmetric key.
 */
#include "jexlyr/store/extension_blob.h"

#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"

namespace jex::JEXKRYUtility {

std::optional<JEXBuffer> getExtensionBlob(const JEXDataStore& store, std::string_view label, const Oid& id) {
  const auto item = JEXUtility::findItem(store, label, {ItemKind::KeyCert, ItemKind::Cert});
  if (!item) return std::nullopt;
  const auto certificate = decode<JEXASNx509Certificate>(item->encoding());
  const JEXASNx509Extension* extension =
      JEXASNUtility::getExtension(*certificate.tbsCertificate.extensions, id);
  if (!extension) return std::nullopt;

  const ByteView blob = extension->extnValue.get_value();
  if (id != JEXASNOID::VALUE_JEX_EncryptedSymmetricKey) return JEXBuffer(blob);
  // Without a key getPrivateKey() would throw, so a plain certificate is answered with nothing
  // instead.
  if (!item->is<JEXKeyCertItem>()) return std::nullopt;
  return decryptData_RSAPKCS(item->getPrivateKey(), blob, store.getAlgorithmFactory());
}

}  // namespace jex::JEXKRYUtility
