/*
 * Builds the items of a store from shared, immutable parts and decodes them on request.
 * Constructors turn ASN.1 objects into a certificate record, an encoding or a stored key; the
 * getters first check that the item has the part, then parse its bytes into the caller's object.
 * Copies of an item share these parts, so a change such as a new signature puts a new part in
 * place and never edits the old one.
 */
#include "jexlyr/store/item.h"

#include "asn1/crl.h"
#include "asn1/pkcs10.h"
#include "asn1/pkcs8.h"
#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using JEXASNUtility::getDEREncoding;
using JEXASNUtility::setDEREncoding;

class ClearKey final : public StoredKey {
 public:
  explicit ClearKey(JEXKRYKey key) : key_(std::move(key)) {}

  JEXKRYKey privateKey() const override { return key_; }
  // Empty is the sign for "no encrypted form", which getEncKeyInfo() turns into an exception.
  ByteView encryptedKeyInfo() const override { return {}; }

 private:
  JEXKRYKey key_;
};

// Carries the encrypted bytes unopened, since only the receiving store has the password. Until
// that store takes the key in, any use of the private key ends in InvalidPassword.
class KeyAwaitingPassword final : public StoredKey {
 public:
  explicit KeyAwaitingPassword(ByteView encrypted) : encrypted_(encrypted) {}

  JEXKRYKey privateKey() const override { throw JEXASNException(AsnStatus::InvalidPassword); }
  ByteView encryptedKeyInfo() const override { return encrypted_; }
  bool awaitsPassword() const override { return true; }

 private:
  // A buffer of its own, because the view it is made from may point into a temporary, as it does
  // in the JEXKeyItem constructor.
  JEXBuffer encrypted_;
};

void requirePart(bool present) {
  if (!present) throw JEXException(GeneralError::InvalidArgument, "an item of this kind has no such part");
}

const KeyRef& keyOf(const JEXStoreItem& item) {
  requirePart(item.parts().key != nullptr);
  return item.parts().key;
}

// The kind has to be checked, as encoding() answers for certificates, CRLs and requests alike and
// would otherwise hand a CRL to the parser of requests.
ByteView encodingOf(const JEXStoreItem& item, ItemKind kind) {
  requirePart(item.kind() == kind);
  return item.encoding();
}

CertRef recordOf(const JEXASNx509Certificate& certificate) {
  // Has to outlive the call below, as the view may point into it; fromDer() then makes its own
  // copy.
  JEXBuffer scratch;
  return CertRecord::fromDer(certificate.get_encoding(scratch));
}

std::shared_ptr<const JEXBuffer> sharedEncoding(const JEXASNObject& object) {
  return std::make_shared<const JEXBuffer>(getDEREncoding(object));
}

}  // namespace

KeyRef StoredKey::clear(const JEXKRYKey& key) { return std::make_shared<ClearKey>(key); }

KeyRef StoredKey::underStorePassword(ByteView encryptedKeyInfo) {
  return std::make_shared<KeyAwaitingPassword>(encryptedKeyInfo);
}

const char* JEXStoreItem::getInstanceName() const {
  switch (kind_) {
    case ItemKind::Crl: return "JEXCrlItem";
    case ItemKind::Cert: return "JEXCertItem";
    case ItemKind::KeyCert: return "JEXKeyCertItem";
    case ItemKind::Request: return "JEXKeyCertReqItem";
    case ItemKind::Key: break;
  }
  // Key leaves the switch to end here. Without a default label, compilers can warn when a new kind
  // has no case.
  return "JEXKeyItem";
}

ByteView JEXStoreItem::encoding() const {
  if (parts_.certificate) return parts_.certificate->der();
  return parts_.encoding ? parts_.encoding->get() : ByteView();
}

// Throws when there is no certificate. Code that only wants to test for one looks at parts(), as
// ItemQuery::matches() does.
const CertRef& JEXStoreItem::certificate() const {
  requirePart(parts_.certificate != nullptr);
  return parts_.certificate;
}

void JEXStoreItem::getCertificate(JEXASNx509Certificate& out) const {
  setDEREncoding(certificate()->der(), out);
}

// Asks the stored key anew on each call, so a caller that needs the key several times does better
// to keep the result.
JEXKRYKey JEXStoreItem::getPrivateKey() const { return keyOf(*this)->privateKey(); }

void JEXStoreItem::getKeyInfo(JEXASNPrivateKeyInfo& out) const { getPrivateKey().getAsn(out); }

void JEXStoreItem::getEncKeyInfo(JEXASNEncryptedPrivateKeyInfo& out) const {
  const ByteView encrypted = keyOf(*this)->encryptedKeyInfo();
  // Checked before decoding, so that a key made from a clear JEXKRYKey reports KeyNotExtractable
  // and not a parsing error.
  if (encrypted.empty())
    throw JEXKRYException(CryptoError::KeyNotExtractable, "the key has no encrypted form");
  setDEREncoding(encrypted, out);
}

ByteView JEXStoreItem::subjectPublicKeyInfo() const {
  if (parts_.certificate) return parts_.certificate->subjectPublicKeyInfo();
  // RFC 2986, 4.1: it follows the version and the subject.
  JEXASNCBuffer info = JEXASNCBuffer(encodingOf(*this, ItemKind::Request)).enter().enter();
  // The cursor is now inside the CertificationRequestInfo, and each take() moves it past one
  // field. The subject and the key info are both sequences, so only this order tells them apart.
  info.take(AsnTag::Integer);
  info.take(AsnTag::Sequence);
  // A view into the item's encoding, valid only while some item still shares that encoding;
  // signing the request anew replaces it.
  return info.take(AsnTag::Sequence).encoding;
}

// A certificate's record keeps its parsed key, while a request's key is parsed again on each call.
JEXKRYKey JEXStoreItem::getPublicKey() const {
  return parts_.certificate ? parts_.certificate->publicKey()
                            : JEXKRYKey::fromPublicKeyInfo(subjectPublicKeyInfo());
}

void JEXStoreItem::getCertificationRequest(JEXASNCertificationRequest& out) const {
  setDEREncoding(encodingOf(*this, ItemKind::Request), out);
}

// Decodes the request, signs the DER of its inner info and encodes the whole again. Copies of the
// item made earlier keep the old encoding.
void JEXStoreItem::signCertificationRequest(const JEXKRYAlgorithmFactory* factory) {
  JEXASNCertificationRequest request;
  getCertificationRequest(request);
  try {
    JEXKRYUtility::signData(getPrivateKey(), request.signatureAlgorithm,
                            getDEREncoding(request.certificationRequestInfo), request.signature, factory);
  } catch (const JEXKRYException& failure) {
    const ErrorNumber error = failure.getError();
    // The key cannot sign under the named algorithm. Only the local request has been touched, so
    // returning here leaves the item unchanged; other failures go on to the caller.
    if (error == CryptoError::UnsupportedAlgorithm || error == CryptoError::KeyAlgorithmMismatch) return;
    throw;
  }
  parts_.encoding = sharedEncoding(request);
}

void JEXStoreItem::getCrl(JEXASNCertificateList& out) const {
  setDEREncoding(encodingOf(*this, ItemKind::Crl), out);
}

JEXCrlItem::JEXCrlItem(const JEXASNCertificateList& crl, JEXString label)
    : ItemOfKind(std::move(label), {nullptr, sharedEncoding(crl), nullptr}) {}

JEXCertItem::JEXCertItem(const JEXASNx509Certificate& certificate, JEXString label)
    : JEXCertItem(recordOf(certificate), std::move(label)) {}

JEXCertItem::JEXCertItem(CertRef certificate, JEXString label)
    : ItemOfKind(std::move(label), {std::move(certificate), nullptr, nullptr}) {}

JEXKeyItem::JEXKeyItem(const JEXKRYKey& privateKey, JEXString label)
    : ItemOfKind(std::move(label), {nullptr, nullptr, StoredKey::clear(privateKey)}) {}

// The key is not decrypted or checked here, so a wrong password shows only once a store takes the
// item in.
JEXKeyItem::JEXKeyItem(const JEXASNEncryptedPrivateKeyInfo& encryptedKey, JEXString label)
    : ItemOfKind(std::move(label),
                 {nullptr, nullptr, StoredKey::underStorePassword(getDEREncoding(encryptedKey))}) {}

// Shares the stored key without decrypting it. The record id stays 0, so the new item stands for
// neither of the two records it was made from.
JEXKeyCertItem::JEXKeyCertItem(const JEXStoreItem& key, const JEXStoreItem& certificate)
    : ItemOfKind(certificate.getLabelAsString(), {certificate.certificate(), nullptr, keyOf(key)}) {
  // The base constructor leaves both flags false, so they have to be carried over by hand.
  setTrusted(certificate.isTrusted());
  setDefault(certificate.isDefault());
}

// Only the label and the key are taken from the key item: its flags and record id are not, and
// start as false and 0.
JEXKeyCertReqItem::JEXKeyCertReqItem(const JEXKeyItem& key, const JEXASNCertificationRequest& request)
    : ItemOfKind(key.getLabelAsString(), {nullptr, sharedEncoding(request), keyOf(key)}) {}

}  // namespace jex
