#include "store/samples.h"

#include <stdexcept>

#include "asn1/crl.h"
#include "asn1/pkcs10.h"

namespace jex::test {
namespace {

/// tests/data/store/README.md tells where the patterns have these.
constexpr std::string_view kPlaceholder = "<number>";

JEXBuffer replaced(const JEXBuffer& pattern, ByteView from, ByteView to) {
  const size_t place = asText(pattern).find(asText(from));
  if (place == std::string_view::npos || from.size() != to.size())
    throw std::logic_error("the pattern does not fit");
  JEXBuffer result = pattern;
  std::ranges::copy(to, result.begin() + place);
  return result;
}

JEXBuffer withNewNumber(const std::string& name) {
  JEXBuffer number = JEXKRYUtility::generateRandomData(kPlaceholder.size());
  number[0] = 1;
  return replaced(readBytes(dataFile("store/" + name)), asBytes(kPlaceholder), number);
}

ByteView patternKey() {
  static const CertRef pattern = CertRecord::fromDer(readBytes(dataFile("store/cert.der")));
  return pattern->subjectPublicKeyInfo();
}

JEXCertItem certWithKey(ByteView publicKey, const std::string& label) {
  return {CertRecord::fromDer(replaced(withNewNumber("cert.der"), patternKey(), publicKey)), label};
}

JEXKRYKeyPair newPair() { return JEXKRYUtility::generateKeyPair_ECDSA(256); }

std::string fingerprint(ByteView bytes) { return JEXUtility::binaryToHexString(sha256(bytes)).substr(0, 12); }

}  // namespace

JEXCertItem newCert(const std::string& label) { return certWithKey(patternKey(), label); }

JEXCertItem newCertFor(const JEXStoreItem& owner, const std::string& label) {
  return certWithKey(owner.subjectPublicKeyInfo(), label);
}

JEXKeyCertItem newKeyCert(const std::string& label) {
  const JEXKRYKeyPair pair = newPair();
  return {JEXKeyItem(pair.getPrivateKey(), label), certWithKey(pair.getPublicKey().getKeyBlob(), label)};
}

JEXKeyCertReqItem newRequest(const std::string& label) {
  const JEXKRYKeyPair pair = newPair();
  const JEXBuffer der =
      replaced(readBytes(dataFile("store/request.der")), patternKey(), pair.getPublicKey().getKeyBlob());
  return {JEXKeyItem(pair.getPrivateKey(), label), decode<JEXASNCertificationRequest>(der)};
}

JEXKeyItem newKey(const std::string& label) { return {newPair().getPrivateKey(), label}; }

JEXCrlItem newCrl(const std::string& label) {
  return {decode<JEXASNCertificateList>(withNewNumber("crl.der")), label};
}

JEXStoreItem newItem(ItemKind kind, const std::string& label) {
  switch (kind) {
    case ItemKind::Crl: return newCrl(label);
    case ItemKind::Cert: return newCert(label);
    case ItemKind::KeyCert: return newKeyCert(label);
    case ItemKind::Request: return newRequest(label);
    case ItemKind::Key: break;
  }
  return newKey(label);
}

JEXStoreItem relabelled(JEXStoreItem item, const std::string& label) {
  item.setLabel(label);
  return item;
}

JEXStoreItem itemAt(const JEXDataStore& store, const std::string& label) {
  auto item = JEXUtility::findItem(store, label);
  if (!item) throw std::runtime_error("no item is labelled " + label);
  return *item;
}

void add(JEXDataStore& store, const JEXStoreItem& item) {
  if (!store.insertItem(item)) throw std::runtime_error("the store refused " + item.getLabelAsString());
}

std::string describe(const JEXStoreItem& item) {
  std::string text =
      item.getInstanceName() + (" '" + item.getLabelAsString() + "' ") + fingerprint(item.encoding());
  if (item.parts().key && !item.getPrivateKey().getExternalKey()) {
    text += " key " + fingerprint(item.getPrivateKey().getKeyBlob());
  }
  return text + (item.isTrusted() ? " trusted" : "") + (item.isDefault() ? " default" : "");
}

std::vector<std::string> describe(const JEXDataStore& store) {
  std::vector<std::string> lines;
  for (const ItemKind kind : kItemKinds) {
    store.forEachItem(kind, [&](const JEXStoreItem& item) { lines.push_back(describe(item)); });
  }
  return lines;
}

bool keyOpensWith(const JEXStoreItem& item, std::string_view text) {
  JEXBuffer clear;
  const auto decrypt = [&] {
    clear = decryptPrivateKey(item.parts().key->encryptedKeyInfo(), asBytes(text));
  };
  if (errorOf(decrypt) == AsnStatus::InvalidPassword) return false;
  const JEXKRYKey key = JEXKRYKey::fromPrivateKeyInfo(clear);
  return item.is<JEXKeyItem>() || JEXKRYUtility::checkKeyPair({item.getPublicKey(), key});
}

}  // namespace jex::test
