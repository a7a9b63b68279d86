#include "store/pkcs12/stores.h"

#include "base/base64.h"

namespace jex::test {
namespace {

JEXStoreItem trustedItem(ItemKind kind, const std::string& label, JEXStoreItem::Parts parts) {
  JEXStoreItem item(kind, label, std::move(parts));
  item.setTrusted(true);
  return item;
}

KeyRef clearKey(const TestKey& key) {
  return StoredKey::clear(JEXKRYKey::fromPrivateKeyInfo(key.privateKeyInfo()));
}

Bag bagOf(Bag::Type type, JEXBuffer value, std::string_view name, std::string_view keyId) {
  Bag bag{type, std::move(value)};
  if (!name.empty()) bag.attributes.setFriendlyName(name);
  if (!keyId.empty()) bag.attributes.setLocalKeyId(keyId);
  return bag;
}

}  // namespace

JEXPasswordEncryptor passwordOf(std::string_view text) { return JEXPasswordEncryptor(asBytes(text)); }

Store createStore(const std::string& path, std::string_view password) {
  return std::make_unique<JEXP12DataStore>(
      JEXDBConnectInfo::FILE{path, passwordOf(password), JEXDBConnectInfo::Mode::Create});
}

Store openStore(const std::string& path, std::string_view password) {
  return JEXUtility::openDataStore(passwordOf(password), path, false);
}

Store openView(const std::string& path, std::string_view password) {
  return std::make_unique<JEXDataStore_nodupCerts>(
      JEXSharedPtr<JEXDataStore>(JEXUtility::openDataStore(passwordOf(password), path, true)));
}

Texts listing(const JEXDataStore& store) {
  const std::pair<ItemKind, std::string> kinds[] = {{ItemKind::Cert, "cert "},
                                                    {ItemKind::Crl, "crl "},
                                                    {ItemKind::Key, "key "},
                                                    {ItemKind::KeyCert, "pair "},
                                                    {ItemKind::Request, "request "}};
  Texts lines;
  for (const auto& kind : kinds) {
    store.forEachItem(kind.first, [&](const JEXStoreItem& item) {
      std::string& line = lines.emplace_back(kind.second + item.getLabelAsString());
      if (!item.isTrusted()) line += " untrusted";
      if (item.isDefault()) line += " default";
      if (!item.parts().key) return;
      const JEXKRYKey key = item.getPrivateKey();
      if (!item.is<JEXKeyItem>() && !JEXKRYUtility::checkKeyPair({item.getPublicKey(), key}))
        line += " MISMATCHED";
    });
  }
  std::ranges::sort(lines);
  return lines;
}

JEXStoreItem itemOf(const JEXDataStore& store, ItemKind kind, std::string_view label) {
  return store.getItem(kind, ItemQuery::byLabel(label)).value();
}

JEXStoreItem certItem(const TestCert& certificate, const std::string& label) {
  return trustedItem(ItemKind::Cert, label, {CertRecord::fromDer(certificate.der), nullptr, nullptr});
}

JEXStoreItem pairItem(const TestCert& certificate, const std::string& label) {
  return trustedItem(ItemKind::KeyCert, label,
                     {CertRecord::fromDer(certificate.der), nullptr, clearKey(certificate.key)});
}

JEXStoreItem keyItem(const TestKey& key, const std::string& label) {
  return trustedItem(ItemKind::Key, label, {nullptr, nullptr, clearKey(key)});
}

Bag certBag(const TestCert& certificate, std::string_view name, std::string_view keyId) {
  return bagOf(Bag::Type::Certificate, certificate.der, name, keyId);
}

Bag keyBag(const TestKey& key, std::string_view name, std::string_view keyId) {
  return bagOf(Bag::Type::Key, key.privateKeyInfo(), name, keyId);
}

Bag shroudedBag(const TestKey& key, std::string_view name, std::string_view keyId,
                std::string_view password) {
  return bagOf(Bag::Type::ShroudedKey,
               PasswordKey(asBytes(password), 1).encryptPrivateKey(key.privateKeyInfo()), name, keyId);
}

void writeBags(const std::string& path, std::vector<Bag> bags, std::vector<JEXBuffer> foreignSafes) {
  const auto protection = pkcs12::Protection::ofPassword(asBytes(kPassword), pkcs12::kNormalIterations);
  writeBytes(path, pkcs12::encode(
                       {std::move(bags), std::move(foreignSafes), protection.forWriting(protection.vault)}));
}

pkcs12::Container readContainer(const std::string& path, std::string_view password) {
  return pkcs12::decode(readBytes(path), pkcs12::Protection::ofPassword(asBytes(password), 1), nullptr);
}

std::string certificatePem(const TestCert& certificate) {
  return std::string(asText(JEXUtility::pemdump(certificate.der, "CERTIFICATE")));
}

std::string keyPem(const TestKey& key) {
  return std::string(asText(JEXUtility::pemdump(key.privateKeyInfo(), "PRIVATE KEY")));
}

size_t countOf(std::string_view part, std::string_view text) {
  size_t count = 0;
  for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace jex::test
