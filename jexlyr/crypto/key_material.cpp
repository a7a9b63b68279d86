/*
 * Builds libcrypto keys from what KeyInfo reads. The first pkey() call runs load(), which picks a
 * loader by algorithm, and the result is kept for later calls; signatureContext() builds on it. A
 * key with unusable numbers can therefore be constructed without complaint and throws only when it
 * is used.
 */
#include "jexlyr/crypto/key_material.h"

namespace jex {
namespace {

using Key = JEXKRYKey::Algorithm;

int selectionOf(const KeyInfo& info) { return info.isPrivate() ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY; }

Pkey loadRsa(const KeyInfo& info) {
  // bitLength() is 0 for an exponent of zero and 1 for one, so the test below drops both; 3 has
  // two bits and passes.
  const RsaNumbers rsa = info.rsa();
  // Under an exponent of 1 every message is its own signature.
  if (rsa.modulus.empty() || bitLength(rsa.publicExponent) < 2)
    throw JEXKRYException(CryptoError::InvalidKey);

  Params params;
  params.number(OSSL_PKEY_PARAM_RSA_N, rsa.modulus).number(OSSL_PKEY_PARAM_RSA_E, rsa.publicExponent);
  if (info.isPrivate()) params.number(OSSL_PKEY_PARAM_RSA_D, rsa.privateExponent);
  // All five go in or none does; without them the key works from n, e and d alone, only more
  // slowly.
  if (rsa.hasFactors) {
    params.number(OSSL_PKEY_PARAM_RSA_FACTOR1, rsa.p.prime)
        .number(OSSL_PKEY_PARAM_RSA_FACTOR2, rsa.q.prime)
        .number(OSSL_PKEY_PARAM_RSA_EXPONENT1, rsa.p.exponent)
        .number(OSSL_PKEY_PARAM_RSA_EXPONENT2, rsa.q.exponent)
        .number(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, rsa.coefficient);
  }
  return params.toKey("RSA", selectionOf(info));
}

Pkey loadDsa(const KeyInfo& info) {
  return paramsOf(info.field())
      .number(info.isPrivate() ? OSSL_PKEY_PARAM_PRIV_KEY : OSSL_PKEY_PARAM_PUB_KEY, info.fieldValue())
      .toKey("DSA", selectionOf(info));
}

Pkey loadEc(const KeyInfo& info) {
  if (info.isPrivate()) {
    // Only the scalar is passed on; a public point stored beside it is not compared here.
    return Params()
        .text(OSSL_PKEY_PARAM_GROUP_NAME, info.curve().name)
        .number(OSSL_PKEY_PARAM_PRIV_KEY, info.ecPrivate().scalar)
        .toKey("EC", EVP_PKEY_KEYPAIR);
  }
  // A single byte is the point at infinity, for which anyone can sign. libcrypto checks the rest.
  if (info.key.size() <= 1) throw JEXKRYException(CryptoError::InvalidKey);
  // The cached key supplies the group and is shared by the keys on its curve, so the point is set
  // on a duplicate.
  Pkey key(allocated(EVP_PKEY_dup(cachedCurveKey(info.curve()))));
  require(EVP_PKEY_set1_encoded_public_key(key.get(), info.key.data(), info.key.size()),
          CryptoError::InvalidKey);
  return key;
}

Pkey loadRaw(const KeyInfo& info) {
  const ByteView bytes = info.rawKey();
  // Both functions take the same arguments. A wrong length comes back as a null key, hence no size
  // check here.
  const auto make = info.isPrivate() ? EVP_PKEY_new_raw_private_key_ex : EVP_PKEY_new_raw_public_key_ex;
  Pkey key(make(libraryContext(), findKeyKind(info.algorithm)->name, nullptr, bytes.data(), bytes.size()));
  require(key != nullptr, CryptoError::InvalidKey);
  return key;
}

Pkey load(const KeyInfo& info) {
  switch (info.algorithm) {
    case Key::RSA: return loadRsa(info);
    case Key::DSA: return loadDsa(info);
    case Key::EC: return loadEc(info);
    case Key::Ed25519:
    case Key::Ed448:
    case Key::X25519:
    case Key::X448: return loadRaw(info);
    default:
      throw JEXKRYException(CryptoError::UnsupportedAlgorithm, JEXKRYKey::dumpAlgorithm(info.algorithm));
  }
}

}  // namespace

EVP_PKEY* KeyMaterial::pkey() const {
  return pkey_.get([&] { return load(info_); });
}

PkeyContext KeyMaterial::signatureContext() const {
  // Signing or verifying changes a context, so the kept one serves only as a template and each
  // caller owns its duplicate.
  const EVP_PKEY_CTX* ready = signatureContext_.get([&] {
    PkeyContext context = contextFor(pkey());
    require((info_.isPrivate() ? EVP_PKEY_sign_init : EVP_PKEY_verify_init)(context.get()),
            CryptoError::InvalidKey);
    return context;
  });
  return PkeyContext(allocated(EVP_PKEY_CTX_dup(ready)));
}

PkeyContext contextFor(EVP_PKEY* key) {
  return PkeyContext(allocated(EVP_PKEY_CTX_new_from_pkey(libraryContext(), key, nullptr)));
}

Params paramsOf(const FieldParameters& field) {
  Params params;
  params.number(OSSL_PKEY_PARAM_FFC_P, field.p).number(OSSL_PKEY_PARAM_FFC_G, field.g);
  // Diffie-Hellman fields carry no q, and an empty one is left out rather than passed on as a
  // number.
  if (!field.q.empty()) params.number(OSSL_PKEY_PARAM_FFC_Q, field.q);
  return params;
}

}  // namespace jex
