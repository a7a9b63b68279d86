/*
 * Implements a key as a handle on constant KeyMaterial, which holds either the DER of a public or
 * private key or a reference to an external key. Without material, a key answers None, Unknown and
 * an empty blob, while material() throws. The algorithm and size of an external key come from its
 * public half.
 */
#include "jexlyr/crypto/key.h"

#include "asn1/utility.h"
#include "jexlyr/crypto/key_material.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

// getKeyBlob() returns a reference, so the empty answer needs an object that outlives the call.
// constinit has it ready before any dynamic initialisation runs.
constinit const JEXBuffer kNoBlob;

// A key without material fails the type test as None. An external key counts as private and passes
// it, but then getKeyBlob() throws KeyNotExtractable.
void readBlob(const JEXKRYKey& key, JEXKRYKey::Type wanted, JEXASNObject& info) {
  if (key.getType() != wanted) throw JEXKRYException(CryptoError::InvalidKey, "the wrong half of a key pair");
  check(info.read_all(key.getKeyBlob()));
}

}  // namespace

JEXKRYKey::JEXKRYKey(const JEXASNSubjectPublicKeyInfo& info)
    : material_(std::make_shared<const KeyMaterial>(JEXASNUtility::getDEREncoding(info), KeyInfo::ofPublic)) {
}

// Delegates so that the private encoding is held in a secret buffer, as fromPrivateKeyInfo()
// arranges.
JEXKRYKey::JEXKRYKey(const JEXASNPrivateKeyInfo& info)
    : JEXKRYKey(fromPrivateKeyInfo(JEXASNUtility::getDEREncoding(info))) {}

JEXKRYKey JEXKRYKey::fromPublicKeyInfo(ByteView der) {
  JEXKRYKey key;
  key.material_ = std::make_shared<const KeyMaterial>(JEXBuffer(der), KeyInfo::ofPublic);
  return key;
}

JEXKRYKey JEXKRYKey::fromPrivateKeyInfo(ByteView der) {
  JEXKRYKey key;
  key.material_ = std::make_shared<const KeyMaterial>(JEXBuffer::secret(der), KeyInfo::ofPrivate);
  return key;
}

JEXKRYKey::JEXKRYKey(std::shared_ptr<const ExternalKey> external) {
  // Read before the move below empties the pointer, which must not be null.
  const Algorithm algorithm = external->publicKey().getAlgorithm();
  material_ = std::make_shared<const KeyMaterial>(Type::Private, algorithm, JEXBuffer(), std::move(external));
}

JEXKRYKey::Type JEXKRYKey::getType() const { return material_ ? material_->info().type : Type::None; }

JEXKRYKey::Algorithm JEXKRYKey::getAlgorithm() const {
  return material_ ? material_->info().algorithm : Algorithm::Unknown;
}

const char* JEXKRYKey::dumpAlgorithm(Algorithm algorithm) {
  const KeyKind* kind = findKeyKind(algorithm);
  return kind ? kind->name : "Unknown";
}

const JEXBuffer& JEXKRYKey::getKeyBlob() const {
  // The material of an external key is built with an empty blob; throwing keeps callers from
  // taking that for an encoding.
  if (getExternalKey()) throw JEXKRYException(CryptoError::KeyNotExtractable);
  return material_ ? material_->blob() : kNoBlob;
}

void JEXKRYKey::getAsn(JEXASNSubjectPublicKeyInfo& info) const { readBlob(*this, Type::Public, info); }
void JEXKRYKey::getAsn(JEXASNPrivateKeyInfo& info) const { readBlob(*this, Type::Private, info); }

const ExternalKey* JEXKRYKey::getExternalKey() const { return material_ ? material_->external() : nullptr; }

const KeyMaterial& JEXKRYKey::material() const {
  if (!material_) throw JEXKRYException(CryptoError::InvalidKey, "no key");
  return *material_;
}

namespace JEXKRYUtility {

unsigned getKeySizeInBits(const JEXKRYKey& key) {
  if (const ExternalKey* external = key.getExternalKey()) return getKeySizeInBits(external->publicKey());
  // The type is tested first because material() throws for a key that has none, where this
  // function answers 0.
  return key.getType() == JEXKRYKey::Type::None ? 0 : key.material().info().bits();
}

unsigned getKeySizeInBits(const JEXASNSubjectPublicKeyInfo& info) {
  // The encoding may be placed in scratch, which must therefore live until the size has been read.
  JEXBuffer scratch;
  return getPublicKeySizeInBits(info.get_encoding(scratch));
}

unsigned getKeySizeInBits(const JEXASNPrivateKeyInfo& info) { return getKeySizeInBits(JEXKRYKey(info)); }

// Here 0 means that the key could not be read. The overload for a PrivateKeyInfo lets the
// exception through instead.
unsigned getPublicKeySizeInBits(ByteView subjectPublicKeyInfo) {
  try {
    return KeyInfo::ofPublic(subjectPublicKeyInfo).bits();
  } catch (const JEXASNException&) {
    return 0;
  }
}

}  // namespace JEXKRYUtility

JEXBuffer JEXUtility::generateObjectId(const JEXASNSubjectPublicKeyInfo& info) {
  // Only the key bits are hashed, without the algorithm beside them, so the same bits under
  // another identifier give the same 20 bytes.
  return digestOf(Digest::Sha1, info.subjectPublicKey.get_value());
}

}  // namespace jex
