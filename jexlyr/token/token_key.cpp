/*
 * Makes RSA, EC and DSA keys on a token and uses them there, while the public half is kept in
 * software form. Generated and imported keys start as transient session objects with a random id,
 * and the TokenKey that owns them destroys them with itself. Numbers pass both ways between
 * PKCS#11 attributes and the DER of key files. Signing picks a mechanism by the method, and does
 * the PSS encoding itself where the token is not asked to.
 */
#include "jexlyr/token/token_key.h"

#include "asn1/writer.h"
#include "jexlyr/crypto/key_info.h"
#include "jexlyr/crypto/utility.h"

namespace jex::pkcs11 {
namespace {

using Key = JEXKRYKey::Algorithm;

constexpr size_t kIdSize = 16;
constexpr uint8_t kPublicExponent[] = {0x01, 0x00, 0x01};

CK_KEY_TYPE keyTypeOf(Key algorithm) {
  switch (algorithm) {
    case Key::RSA: return CKK_RSA;
    case Key::EC: return CKK_EC;
    case Key::DSA: return CKK_DSA;
    default: throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "a token holds RSA, EC and DSA keys");
  }
}

// PKCS#11 gives big-endian numbers without a sign, whereas a DER INTEGER has one, hence
// add_unsigned. The order of `types` is the order in the SEQUENCE, so callers must list them as
// the key format does.
JEXBuffer integersOf(const Attributes& object, std::initializer_list<CK_ATTRIBUTE_TYPE> types) {
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    for (const CK_ATTRIBUTE_TYPE type : types) writer.add_unsigned(object.bytes(type));
  });
  return der;
}

/// The point should come in an OCTET STRING, but some modules leave that out. Both forms may begin with 4, so
/// only the size tells.
ByteView pointOf(ByteView attribute, const Curve& curve) {
  // On P-256 the bare point has 65 bytes. Wrapped it has 67: the tag 04, the length 41 (hex), then
  // the same 65, which start with 04 again.
  if (attribute.size() == curve.uncompressedPointSize()) return attribute;
  AsnElement element;
  return JEXASNCBuffer(attribute).read(element) == AsnStatus::Ok ? element.contents : ByteView();
}

/// Empty when the object does not show the numbers.
JEXBuffer publicKeyInfoOf(const Session& session, Handle handle) {
  const Attributes kind = session.read(handle, {CKA_CLASS, CKA_KEY_TYPE});
  const CK_KEY_TYPE type = kind.number(CKA_KEY_TYPE);
  if (type == CKK_RSA) {
    const Attributes key = session.read(handle, {CKA_MODULUS, CKA_PUBLIC_EXPONENT});
    if (key.bytes(CKA_MODULUS).empty() || key.bytes(CKA_PUBLIC_EXPONENT).empty()) return {};
    return encodePublicKeyInfo(Key::RSA, JEXASNNull::kEncoding,
                               integersOf(key, {CKA_MODULUS, CKA_PUBLIC_EXPONENT}));
  }
  // An RSA private key object carries the modulus and public exponent, so RSA was handled for both
  // classes. In an EC or DSA private object CKA_VALUE is the secret number, so from here on only
  // public objects will do.
  if (kind.number(CKA_CLASS) != CKO_PUBLIC_KEY) return {};
  if (type == CKK_EC) {
    const Attributes key = session.read(handle, {CKA_EC_PARAMS, CKA_EC_POINT});
    const Curve* curve = findCurve(key.bytes(CKA_EC_PARAMS));
    // Without a known curve, the size of a point cannot be judged.
    if (!curve) return {};
    return encodePublicKeyInfo(Key::EC, key.bytes(CKA_EC_PARAMS), pointOf(key.bytes(CKA_EC_POINT), *curve));
  }
  if (type != CKK_DSA) return {};
  const Attributes key = session.read(handle, {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE});
  // A DSA public key is itself a DER INTEGER within the key info, unlike an EC point, which goes
  // in as plain bytes.
  JEXBuffer y;
  DerWriter(y).add_unsigned(key.bytes(CKA_VALUE));
  return encodePublicKeyInfo(Key::DSA, integersOf(key, {CKA_PRIME, CKA_SUBPRIME, CKA_BASE}), y);
}

void setRsaNumbers(Attributes& object, const KeyInfo& key) {
  const RsaNumbers rsa = key.rsa();
  object.set(CKA_MODULUS, rsa.modulus).set(CKA_PUBLIC_EXPONENT, rsa.publicExponent);
  if (key.isPrivate()) object.set(CKA_PRIVATE_EXPONENT, rsa.privateExponent);
  // The factors, their exponents and the coefficient go in together or not at all.
  if (!rsa.hasFactors) return;
  object.set(CKA_PRIME_1, rsa.p.prime).set(CKA_EXPONENT_1, rsa.p.exponent);
  object.set(CKA_PRIME_2, rsa.q.prime).set(CKA_EXPONENT_2, rsa.q.exponent);
  object.set(CKA_COEFFICIENT, rsa.coefficient);
}

// Completes a template with the key's numbers. The same attribute can mean different things by
// class: CKA_VALUE is the private number in a private object and y in a DSA public one.
Attributes withNumbers(Attributes object, const KeyInfo& key) {
  if (key.algorithm == Key::RSA) {
    setRsaNumbers(object, key);
  } else if (key.algorithm == Key::DSA) {
    const FieldParameters field = key.field();
    object.set(CKA_PRIME, field.p).set(CKA_SUBPRIME, field.q).set(CKA_BASE, field.g);
    object.set(CKA_VALUE, key.fieldValue());
  } else if (key.isPrivate()) {
    object.set(CKA_EC_PARAMS, key.identifier.parameters).set(CKA_VALUE, key.ecPrivate().scalar);
  } else {
    // PKCS#11 wants the point wrapped in an OCTET STRING, which pointOf() takes off again.
    JEXBuffer point;
    DerWriter(point).add(AsnTag::OctetString, key.key);
    object.set(CKA_EC_PARAMS, key.identifier.parameters).set(CKA_EC_POINT, point);
  }
  return object;
}

// The digests for which signPss() can leave the whole PSS encoding to the token. Each row names
// one digest in the three forms that the parameters need.
constexpr struct {
  Digest digest;
  CK_MECHANISM_TYPE mechanism;
  CK_RSA_PKCS_MGF_TYPE mask;
} kPssDigests[] = {
    {Digest::Sha1, CKM_SHA_1, CKG_MGF1_SHA1},      {Digest::Sha224, CKM_SHA224, CKG_MGF1_SHA224},
    {Digest::Sha256, CKM_SHA256, CKG_MGF1_SHA256}, {Digest::Sha384, CKM_SHA384, CKG_MGF1_SHA384},
    {Digest::Sha512, CKM_SHA512, CKG_MGF1_SHA512},
};

/// EMSA-PSS-ENCODE with MGF1 (RFC 8017, 9.1.1 and B.2.1), widened to the size of the modulus.
JEXBuffer encodePss(const SignatureMethod& method, ByteView digest, size_t modulusBits) {
  constexpr size_t kLeadingZeros = 8;
  constexpr uint8_t kTrailer = 0xBC;
  // The encoding is one bit shorter than the modulus, which keeps its value below it. For 2048
  // bits this gives 2047 bits in 256 bytes; for 2049 bits, 2048 bits, also in 256.
  const size_t bits = modulusBits - 1;
  const size_t size = bytesForBits(bits);
  // The 2 are the byte 1 before the salt and the trailer. A 1024-bit key has 128 bytes, too few
  // for SHA-512 with a salt of 64, which needs 130. The check also keeps the subtraction for the
  // block below from wrapping.
  if (size < digest.size() + method.pss->saltLength + 2)
    throw JEXKRYException(CryptoError::Sign, "the key is too short for this digest and salt");

  const JEXBuffer salt = JEXKRYUtility::generateRandomData(method.pss->saltLength);
  JEXBuffer salted(kLeadingZeros);
  salted.append(digest);
  salted.append(salt);
  const JEXBuffer hash = digestOf(*method.digest, salted);

  // With 256 bytes, a hash of 32 and a salt of 32, this is 190 zeros. The 1 and the salt bring the
  // block to 223, which leaves 33 for the hash and the trailer.
  JEXBuffer block(size - hash.size() - salt.size() - 2);
  block.append(1);
  block.append(salt);
  JEXBuffer mask;
  // MGF1 hashes the seed followed by a four-byte big-endian counter. For a block of 223 bytes and
  // SHA-256 it takes 7 rounds, which give 224; the last byte goes unused.
  for (uint32_t counter = 0; mask.size() < block.size(); ++counter) {
    JEXBuffer seed = hash;
    for (const int shift : {24, 16, 8, 0}) seed.append(static_cast<uint8_t>(counter >> shift));
    mask.append(digestOf(method.pss->maskDigest, seed));
  }
  for (size_t i = 0; i < block.size(); ++i) block[i] ^= mask[i];
  // Clears the bits above the encoding's length. For a 2048-bit key the shift is 8 * 256 - 2047 =
  // 1, so the mask is 0x7F; for 2049 bits it is 0 and nothing is cleared.
  block[0] &= 0xFF >> (8 * size - bits);

  // Raw RSA takes a block as long as the modulus. This adds nothing for 2048 bits, and one zero
  // byte for 2049, where the encoding has 256 bytes and the modulus 257.
  JEXBuffer encoded(bytesForBits(modulusBits) - size);
  encoded.append(block);
  encoded.append(hash);
  encoded.append(kTrailer);
  return encoded;
}

}  // namespace

std::optional<JEXKRYKey> readPublicKey(const Session& session, Handle object) {
  const JEXBuffer info = publicKeyInfoOf(session, object);
  return info.empty() ? std::nullopt : std::optional(JEXKRYKey::fromPublicKeyInfo(info));
}

TokenKey::TokenKey(std::shared_ptr<Session> session, Life life, ByteView id, Session::KeyPair objects,
                   JEXKRYKey publicKey)
    : session_(std::move(session)),
      life_(life),
      id_(id),
      objects_(objects),
      publicKey_(std::move(publicKey)) {}

TokenKey::~TokenKey() {
  if (!isTransient()) return;
  // A key that was never finished may have an invalid handle here, which discard() ignores. So
  // generate() and import() can throw at any step without cleaning up themselves.
  session_->discard(objects_.privateKey);
  session_->discard(objects_.publicKey);
}

/// The id is random, not derived from the key, so that it names one object even if a key is imported twice.
std::shared_ptr<TokenKey> TokenKey::makeTransient(const std::shared_ptr<Session>& session) {
  return std::make_shared<TokenKey>(session, Life::Transient, JEXKRYUtility::generateRandomData(kIdSize));
}

Attributes TokenKey::templateFor(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE type) const {
  const bool isPrivate = objectClass == CKO_PRIVATE_KEY;
  Attributes object;
  object.setNumber(CKA_CLASS, objectClass).setNumber(CKA_KEY_TYPE, type).set(CKA_ID, id_);
  // CKA_TOKEN false makes a session object, which vanishes with the session. Where no login is
  // required the private key is not marked CKA_PRIVATE, as such objects are out of reach without
  // one.
  object.setFlag(CKA_TOKEN, false).setFlag(CKA_PRIVATE, isPrivate && session_->isLoginRequired());
  object.setFlag(isPrivate ? CKA_SIGN : CKA_VERIFY, true);
  // Only RSA keys can decrypt here; EC and DSA keys are limited to signatures.
  object.setFlag(isPrivate ? CKA_DECRYPT : CKA_ENCRYPT, type == CKK_RSA);
  object.setFlag(isPrivate ? CKA_UNWRAP : CKA_WRAP, false);
  // Sensitive and not extractable: the token will not reveal the private value, so signing and
  // decryption have to go through it.
  if (isPrivate) object.setFlag(CKA_SENSITIVE, true).setFlag(CKA_EXTRACTABLE, false);
  return object;
}

std::shared_ptr<const TokenKey> TokenKey::generate(const std::shared_ptr<Session>& session,
                                                   const KeySpec& spec) {
  const CK_KEY_TYPE type = keyTypeOf(spec.algorithm);
  const auto key = makeTransient(session);
  // The same id goes into both templates, which ties the two halves together.
  Attributes wanted = key->templateFor(CKO_PUBLIC_KEY, type);
  if (type == CKK_RSA) {
    wanted.setNumber(CKA_MODULUS_BITS, spec.bits).set(CKA_PUBLIC_EXPONENT, kPublicExponent);
  } else if (findCurve(spec.parameters)) {
    wanted.set(CKA_EC_PARAMS, spec.parameters);
  } else {
    throw JEXKRYException(CryptoError::InvalidParameters, "not a named curve that we know");
  }
  // The handles are stored in the owner at once, so if the public key below cannot be read, its
  // destructor removes the new pair.
  key->objects_ = session->generateKeyPair(type == CKK_RSA ? CKM_RSA_PKCS_KEY_PAIR_GEN : CKM_EC_KEY_PAIR_GEN,
                                           wanted, key->templateFor(CKO_PRIVATE_KEY, type));

  const auto publicKey = readPublicKey(*session, key->objects_.publicKey);
  if (!publicKey) throw JEXKRYException(CryptoError::KeyGeneration, "the token shows no public key");
  key->publicKey_ = *publicKey;
  return key;
}

std::shared_ptr<const TokenKey> TokenKey::import(const std::shared_ptr<Session>& session,
                                                 const JEXKRYKey& key) {
  const KeyInfo secret = KeyInfo::ofPrivate(key.getKeyBlob());
  const CK_KEY_TYPE type = keyTypeOf(secret.algorithm);
  const auto imported = makeTransient(session);
  // Derived from the private key, so the public object is made from the same numbers.
  imported->publicKey_ = JEXKRYUtility::derivePublicKey(key);
  // Once it is inside, nobody can tell what is wrong with a key, or mend it.
  if (!JEXKRYUtility::checkKeyPair({imported->publicKey_, key}))
    throw JEXKRYException(CryptoError::InvalidKey);

  const KeyInfo open = KeyInfo::ofPublic(imported->publicKey_.getKeyBlob());
  // The public half is created first. If the private one is then refused, the destructor of
  // `imported` removes it.
  imported->objects_.publicKey =
      session->create(withNumbers(imported->templateFor(CKO_PUBLIC_KEY, type), open));
  imported->objects_.privateKey =
      session->create(withNumbers(imported->templateFor(CKO_PRIVATE_KEY, type), secret));
  return imported;
}

JEXBuffer TokenKey::signWith(CK_MECHANISM mechanism, ByteView input) const {
  // Twice the key's size, for r and s.
  const size_t room = 2 * bytesForBits(JEXKRYUtility::getKeySizeInBits(publicKey_));
  return session_->sign(objects_.privateKey, mechanism, input, room);
}

JEXBuffer TokenKey::signPss(const SignatureMethod& method, ByteView digest) const {
  for (const auto& known : kPssDigests) {
    // The token's own mechanism is used only if one digest serves for both the message and the
    // mask.
    if (known.digest != method.digest || known.digest != method.pss->maskDigest) continue;
    // The mechanism holds a bare pointer to these parameters, so they must live until signWith()
    // has returned.
    CK_RSA_PKCS_PSS_PARAMS parameters{known.mechanism, known.mask, method.pss->saltLength};
    return signWith({CKM_RSA_PKCS_PSS, &parameters, sizeof parameters}, digest);
  }
  // PKCS#11 2.40 has no names for SHA-3, and few tokens mix two digests.
  return signWith({CKM_RSA_X_509, nullptr, 0},
                  encodePss(method, digest, JEXKRYUtility::getKeySizeInBits(publicKey_)));
}

JEXBuffer TokenKey::sign(const SignatureMethod& method, ByteView input) const {
  if (method.pss) return signPss(method, input);
  // CKM_RSA_PKCS pads its input but adds no DigestInfo, so `input` must contain all that is to be
  // padded.
  if (method.keyAlgorithm == Key::RSA) return signWith({CKM_RSA_PKCS, nullptr, 0}, input);
  if (method.keyAlgorithm == Key::EC) return signWith({CKM_ECDSA, nullptr, 0}, input);

  // FIPS 186-4, 4.6: a longer digest is cut to the size of q. For ECDSA, the token does that.
  const size_t size = KeyInfo::ofPublic(publicKey_.getKeyBlob()).field().q.size();
  // With a q of 20 bytes, a SHA-256 digest of 32 is cut to its first 20. A SHA-1 digest with a q
  // of 32 bytes is shorter and passes whole.
  return signWith({CKM_DSA, nullptr, 0}, input.first(std::min(size, input.size())));
}

// For RSA keys with PKCS#1 v1.5 padding. The plaintext is shorter than the modulus, so a room of
// the modulus size is enough: 256 bytes for 2048 bits, of which at most 245 are used.
JEXBuffer TokenKey::decrypt(ByteView ciphertext) const {
  return session_->decrypt(objects_.privateKey, {CKM_RSA_PKCS, nullptr, 0}, ciphertext,
                           bytesForBits(JEXKRYUtility::getKeySizeInBits(publicKey_)));
}

}  // namespace jex::pkcs11
