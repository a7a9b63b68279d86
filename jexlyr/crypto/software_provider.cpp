// The software provider's own part: making key pairs.
#include <openssl/dsa.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "asn1/writer.h"
#include "jexlyr/crypto/key_material.h"
#include "jexlyr/crypto/pq/ml_dsa.h"
#include "jexlyr/crypto/pq/ml_kem.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using Key = JEXKRYKey::Algorithm;
using Names = std::initializer_list<const char*>;

// The lower bound for RSA keys and also for the prime of DSA or DH parameters that the caller
// supplies.
constexpr unsigned kMinModulusBits = 512;
constexpr unsigned kMaxRsaBits = 8 * kMaxNumberSize;
/// libcrypto makes no smaller parameters, and its search for larger ones takes minutes.
constexpr unsigned kMinDsaBits = 1024;
constexpr unsigned kMaxDsaBits = 4096;
constexpr unsigned kDsaBitsStep = 64;
/// FIPS 186-4, 4.2: the size of the subgroup goes with that of the modulus.
constexpr unsigned kMinLargeDsaBits = 2048;
constexpr int kSmallSubgroupBits = 160;
constexpr int kLargeSubgroupBits = 256;
/// RFC 7919, appendix A.
constexpr unsigned kDhGroupBits[] = {2048, 3072, 4096, 6144, 8192};

void requireSize(bool acceptable, unsigned bits) {
  if (!acceptable) throw JEXKRYException(CryptoError::InvalidParameters, "key size " + std::to_string(bits));
}

// Binding the context to libraryContext() makes the algorithm come from that library context and
// not from libcrypto's default one.
PkeyContext contextNamed(const char* algorithm) {
  return PkeyContext(allocated(EVP_PKEY_CTX_new_from_name(libraryContext(), algorithm, nullptr)));
}

// Serves for keys and for domain parameters alike: the init call made earlier on the context
// decides which. The raw pointer passes straight into the Pkey, which frees it.
Pkey generate(const PkeyContext& context) {
  EVP_PKEY* key = nullptr;
  require(EVP_PKEY_generate(context.get(), &key), CryptoError::KeyGeneration);
  return Pkey(key);
}

// `domain` is only borrowed, and may be a cached key that other calls share.
Pkey generateIn(EVP_PKEY* domain) {
  const PkeyContext context = contextFor(domain);
  require(EVP_PKEY_keygen_init(context.get()), CryptoError::KeyGeneration);
  return generate(context);
}

/// The DER that `fill` writes, as a secret.
template <class Fill>
JEXBuffer written(const Fill& fill) {
  // The buffer is secret in every case, since private numbers pass through here; public ones
  // merely share the treatment.
  JEXBuffer der = JEXBuffer::secret();
  DerWriter writer(der);
  fill(writer);
  return der;
}

JEXBuffer integerOf(const Pkey& key, const char* name) {
  return written([&](DerWriter& writer) { writer.add_unsigned(numberOf(key.get(), name)); });
}

// The order of `numbers` is the order in the DER, and the version, if given, precedes them.
JEXBuffer sequenceOf(const Pkey& key, Names numbers, std::optional<int> version = std::nullopt) {
  return written([&](DerWriter& writer) {
    writer.nest(AsnTag::Sequence, [&] {
      if (version) writer.add_integer(*version);
      // integerOf() has already produced a full INTEGER, so it is inserted as it is and not
      // wrapped again.
      for (const char* name : numbers) writer.add_encoded(integerOf(key, name));
    });
  });
}

// Both halves are encoded and then read back, so a new pair takes the same path as keys that
// arrive from outside.
JEXKRYKeyPair pairOf(Key algorithm, ByteView parameters, ByteView publicKey, ByteView privateKey) {
  return {JEXKRYKey::fromPublicKeyInfo(encodePublicKeyInfo(algorithm, parameters, publicKey)),
          JEXKRYKey::fromPrivateKeyInfo(encodePrivateKeyInfo(algorithm, parameters, privateKey))};
}

JEXKRYKeyPair generateRsa(unsigned bits) {
  // The range is checked before the cast to int below and before any costly work.
  requireSize(bits >= kMinModulusBits && bits <= kMaxRsaBits, bits);
  const PkeyContext context = contextNamed("RSA");
  require(EVP_PKEY_keygen_init(context.get()) > 0 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits)) > 0,
          CryptoError::KeyGeneration);
  const Pkey key = generate(context);

  // The order is that of RSAPrivateKey in RFC 8017: after version 0 come n, e, d, p, q, d mod
  // (p-1), d mod (q-1) and the inverse of q modulo p.
  const Names privateNumbers = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  return pairOf(Key::RSA, JEXASNNull::kEncoding,
                sequenceOf(key, {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E}),
                sequenceOf(key, privateNumbers, 0));
}

Pkey newDsaDomain(unsigned bits) {
  requireSize(bits >= kMinDsaBits && bits <= kMaxDsaBits && bits % kDsaBitsStep == 0, bits);
  // So 1024 bits go with a subgroup of 160, and 2048 or 3072 with one of 256. A modulus of 1088
  // bits passes the size test, while 1100 fails it as no multiple of 64.
  const int subgroupBits = bits < kMinLargeDsaBits ? kSmallSubgroupBits : kLargeSubgroupBits;
  const PkeyContext context = contextNamed("DSA");
  require(EVP_PKEY_paramgen_init(context.get()) > 0 &&
              EVP_PKEY_CTX_set_dsa_paramgen_bits(context.get(), static_cast<int>(bits)) > 0 &&
              EVP_PKEY_CTX_set_dsa_paramgen_q_bits(context.get(), subgroupBits) > 0,
          CryptoError::KeyGeneration);
  return generate(context);
}

Pkey namedDhDomain(unsigned bits) {
  // Only sizes with a named group are possible: 2048 gives ffdhe2048, while 1024 throws. Nothing
  // is searched for, so this is fast where DSA parameters are slow.
  requireSize(std::ranges::count(kDhGroupBits, bits) != 0, bits);
  const std::string group = "ffdhe" + std::to_string(bits);
  return Params().text(OSSL_PKEY_PARAM_GROUP_NAME, group.c_str()).toKey("DH", EVP_PKEY_KEY_PARAMETERS);
}

Pkey domainOf(const KeySpec& spec) {
  // Parameters that are supplied win, and `bits` is then ignored.
  if (spec.parameters.empty())
    return spec.algorithm == Key::DSA ? newDsaDomain(spec.bits) : namedDhDomain(spec.bits);

  const FieldParameters field = FieldParameters::of(spec.algorithm, spec.parameters);
  requireSize(bitLength(field.p) >= kMinModulusBits, bitLength(field.p));
  Pkey domain = paramsOf(field).toKey(findKeyKind(spec.algorithm)->name, EVP_PKEY_KEY_PARAMETERS);
  // These numbers come from the caller, so they are checked before a private key is made in their
  // field.
  require(EVP_PKEY_param_check_quick(contextFor(domain.get()).get()), CryptoError::InvalidParameters);
  return domain;
}

JEXKRYKeyPair generateInField(const KeySpec& spec) {
  // The temporary domain lives until the end of this statement, long enough for generateIn(),
  // which borrows it.
  const Pkey key = generateIn(domainOf(spec).get());
  // The parameters are read back from the new key, since they may have been generated or taken
  // from a named group and so be absent from `spec`. DSA needs p, q and g; the PKCS #3 form for DH
  // has no q.
  const JEXBuffer parameters =
      spec.algorithm == Key::DSA
          ? sequenceOf(key, {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G})
          : sequenceOf(key, {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_G});
  return pairOf(spec.algorithm, parameters, integerOf(key, OSSL_PKEY_PARAM_PUB_KEY),
                integerOf(key, OSSL_PKEY_PARAM_PRIV_KEY));
}

JEXKRYKeyPair generateEc(ByteView parameters) {
  const Curve* curve = findCurve(parameters);
  if (!curve) throw JEXKRYException(CryptoError::InvalidParameters, "not a named curve that we know");
  const Pkey key = generateIn(cachedCurveKey(*curve));

  // An uncompressed point is one byte of form and two coordinates: 65 bytes for P-256.
  JEXBuffer point(curve->uncompressedPointSize());
  require(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                          point.size(), nullptr),
          CryptoError::KeyGeneration);
  const JEXBuffer privateKey = written([&](DerWriter& writer) {
    writer.nest(AsnTag::Sequence, [&] {  // RFC 5915.
      writer.add_integer(1);
      writer.add(AsnTag::OctetString, numberOf(key.get(), OSSL_PKEY_PARAM_PRIV_KEY));
      // The public point is included, but the optional curve parameters under [0] are not, as the
      // enclosing key info names the curve already.
      writer.nest(contextTag(1), [&] { writer.add_bit_string(point); });
    });
  });
  return pairOf(Key::EC, parameters, point, privateKey);
}

// The seed is the whole private key, and `expand` derives the public key from it. It is stored in
// the seed-only form under [0]: 34 bytes for ML-DSA, with tag, length and 32 of seed. These
// algorithms take no parameters, hence the empty view.
JEXKRYKeyPair generateFromSeed(Key algorithm, size_t seedSize, JEXBuffer (*expand)(OSSL_LIB_CTX*, ByteView)) {
  const JEXBuffer seed = JEXKRYUtility::generateRandomData(seedSize);
  return pairOf(algorithm, {}, expand(libraryContext(), seed),
                written([&](DerWriter& writer) { writer.add(contextTag(0), seed); }));
}

class SoftwareProvider final : public CryptoProvider {
 public:
  explicit SoftwareProvider(CryptoPolicy policy) : policy_(policy) {}

  // An empty result means that this provider does not make such keys, whereas a bad size or a
  // failure throws. RSA reads only the size, EC only the parameters, and the seed-based algorithms
  // neither.
  std::optional<JEXKRYKeyPair> generateKeyPair(const KeySpec& spec) const override {
    // Opened once here for all the helpers above, which call libcrypto without a scope of their
    // own.
    const LibcryptoScope scope;
    switch (spec.algorithm) {
      case Key::RSA: return generateRsa(spec.bits);
      case Key::DSA:
      case Key::DH: return generateInField(spec);
      case Key::EC: return generateEc(spec.parameters);
      case Key::Dilithium: return generateFromSeed(Key::Dilithium, mldsa::kSeedSize, mldsa::publicKey);
      case Key::Kyber: return generateFromSeed(Key::Kyber, mlkem::kSeedSize, mlkem::publicKey);
      default: return std::nullopt;
    }
  }

  std::optional<CryptoPolicy> policy() const override { return policy_; }

 private:
  CryptoPolicy policy_;
};

}  // namespace

std::shared_ptr<const CryptoProvider> JEXKRYAttachInfo::SOFTWARE::makeProvider() const {
  // Called for its exception alone, so that the failure shows before a provider is handed out and
  // not at its first use.
  libraryContext();  // Throws when libcrypto cannot serve us.
  return std::make_shared<const SoftwareProvider>(policy_);
}

}  // namespace jex
