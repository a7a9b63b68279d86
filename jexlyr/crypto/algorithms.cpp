#include "jexlyr/crypto/algorithms.h"

#include "asn1/primitives.h"
#include "jexlyr/crypto/pq/ml_dsa.h"
#include "jexlyr/crypto/pq/ml_kem.h"

namespace jex {
namespace {

using namespace JEXASNOID;
using Key = JEXKRYKey::Algorithm;

constexpr DigestInfo kDigests[kDigestCount] = {
    {Digest::Md2, VALUE_MD2DigestAlgorithm, "MD2", 16, false},
    {Digest::Md5, VALUE_MD5DigestAlgorithm, "MD5", 16, false},
    {Digest::Sha1, VALUE_SHA1DigestAlgorithm, "SHA1", 20, true},
    {Digest::Sha224, VALUE_SHA224DigestAlgorithm, "SHA2-224", 28, true},
    {Digest::Sha256, VALUE_SHA256DigestAlgorithm, "SHA2-256", 32, true},
    {Digest::Sha384, VALUE_SHA384DigestAlgorithm, "SHA2-384", 48, true},
    {Digest::Sha512, VALUE_SHA512DigestAlgorithm, "SHA2-512", 64, true},
    {Digest::Sha3_224, VALUE_SHA3_224DigestAlgorithm, "SHA3-224", 28, true},
    {Digest::Sha3_256, VALUE_SHA3_256DigestAlgorithm, "SHA3-256", 32, true},
    {Digest::Sha3_384, VALUE_SHA3_384DigestAlgorithm, "SHA3-384", 48, true},
    {Digest::Sha3_512, VALUE_SHA3_512DigestAlgorithm, "SHA3-512", 64, true},
};
static_assert(std::ranges::is_sorted(kDigests, {}, &DigestInfo::digest), "a digest's value is its index");

constexpr KeyKind kKeyKinds[] = {
    {Key::RSA, VALUE_RSAEncryption, "RSA"},
    {Key::RSA, VALUE_RSASSAPSSSignature, "RSA"},
    {Key::EC, VALUE_EC_ecPublicKey, "EC"},
    {Key::DSA, VALUE_DSA, "DSA"},
    {Key::DH, VALUE_DHKeyAgreement, "DH"},
    {Key::DH, VALUE_DHPublicNumber, "DH"},
    {Key::Dilithium, VALUE_ML_DSA_65, "Dilithium", 8 * mldsa::kPublicKeySize},
    {Key::Kyber, VALUE_ML_KEM_768, "Kyber", 8 * mlkem::kPublicKeySize},
    // We generate none of these, but they arrive in other people's chains and files.
    {Key::Ed25519, VALUE_Ed25519, "Ed25519", 256},
    {Key::Ed448, VALUE_Ed448, "Ed448", 456},
    {Key::X25519, VALUE_X25519, "X25519", 256},
    {Key::X448, VALUE_X448, "X448", 448},
};

constexpr Curve kCurves[] = {
    {VALUE_EC_secp256r1, "prime256v1", 256, 256},
    {VALUE_EC_secp384r1, "secp384r1", 384, 384},
    {VALUE_EC_secp521r1, "secp521r1", 521, 512},
    {VALUE_EC_secp192r1, "prime192v1", 192},
    {VALUE_EC_secp224r1, "secp224r1", 224},
    {VALUE_EC_secp256k1, "secp256k1", 256},
    {VALUE_EC_brainpoolP256r1, "brainpoolP256r1", 256},
    {VALUE_EC_brainpoolP384r1, "brainpoolP384r1", 384},
    {VALUE_EC_brainpoolP512r1, "brainpoolP512r1", 512},
};
static_assert(std::size(kCurves) == kCurveCount);

struct SignatureKind {
  Oid oid;
  Key key;
  std::optional<Digest> digest;
  bool usual = false;
};

/// All but RSASSA-PSS, whose parameters name its digest.
constexpr SignatureKind kSignatures[] = {
    {VALUE_SHA256WithRSASignature, Key::RSA, Digest::Sha256, true},
    {VALUE_MD2WithRSASignature, Key::RSA, Digest::Md2},
    {VALUE_MD5WithRSASignature, Key::RSA, Digest::Md5},
    {VALUE_SHA1WithRSASignature, Key::RSA, Digest::Sha1},
    {VALUE_OIW_SHA1WithRSASignature, Key::RSA, Digest::Sha1},
    {VALUE_SHA224WithRSASignature, Key::RSA, Digest::Sha224},
    {VALUE_SHA384WithRSASignature, Key::RSA, Digest::Sha384},
    {VALUE_SHA512WithRSASignature, Key::RSA, Digest::Sha512},
    {VALUE_SHA3_224WithRSASignature, Key::RSA, Digest::Sha3_224},
    {VALUE_SHA3_256WithRSASignature, Key::RSA, Digest::Sha3_256},
    {VALUE_SHA3_384WithRSASignature, Key::RSA, Digest::Sha3_384},
    {VALUE_SHA3_512WithRSASignature, Key::RSA, Digest::Sha3_512},

    {VALUE_EC_ecdsa_with_SHA256, Key::EC, Digest::Sha256, true},
    {VALUE_EC_ecdsa_with_SHA1, Key::EC, Digest::Sha1},
    {VALUE_EC_ecdsa_with_SHA224, Key::EC, Digest::Sha224},
    {VALUE_EC_ecdsa_with_SHA384, Key::EC, Digest::Sha384},
    {VALUE_EC_ecdsa_with_SHA512, Key::EC, Digest::Sha512},
    {VALUE_EC_ecdsa_with_SHA3_224, Key::EC, Digest::Sha3_224},
    {VALUE_EC_ecdsa_with_SHA3_256, Key::EC, Digest::Sha3_256},
    {VALUE_EC_ecdsa_with_SHA3_384, Key::EC, Digest::Sha3_384},
    {VALUE_EC_ecdsa_with_SHA3_512, Key::EC, Digest::Sha3_512},

    {VALUE_SHA256WithDSASignature, Key::DSA, Digest::Sha256, true},
    {VALUE_SHA1WithDSASignature, Key::DSA, Digest::Sha1},
    {VALUE_SHA224WithDSASignature, Key::DSA, Digest::Sha224},

    {VALUE_JEX_Dilithium_with_SHA256, Key::Dilithium, Digest::Sha256, true},
    {VALUE_JEX_Dilithium_with_SHA384, Key::Dilithium, Digest::Sha384},
    {VALUE_JEX_Dilithium_with_SHA512, Key::Dilithium, Digest::Sha512},

    // Not usual: the library gives its identifiers NULL parameters, which RFC 8410 forbids these.
    {VALUE_Ed25519, Key::Ed25519, std::nullopt},
    {VALUE_Ed448, Key::Ed448, std::nullopt},
};

template <class Row, size_t Size, class Test>
const Row* findRow(const Row (&table)[Size], const Test& test) {
  const Row* row = std::find_if(std::begin(table), std::end(table), test);
  return row == std::end(table) ? nullptr : row;
}

template <class Row, size_t Size>
const Row* findByOid(const Row (&table)[Size], ByteView oid) {
  return findRow(table, [&](const Row& row) { return row.oid.matches(oid); });
}

Digest pssDigestOf(ByteView identifier) {
  const AlgorithmView algorithm = AlgorithmView::of(identifier);
  const DigestInfo* info = findByOid(kDigests, algorithm.oid);
  if (!info || !info->approved)
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "digest of RSASSA-PSS");
  if (algorithm.hasParameters()) throw JEXKRYException(CryptoError::InvalidParameters);
  return info->digest;
}

/// RFC 4055, 3.1. NULL in place of the parameters means their defaults.
SignatureMethod pssMethodOf(const AlgorithmView& algorithm) {
  constexpr int64_t kMaxSaltLength = 2048;  // No modulus has room for more.

  SignatureMethod method{Key::RSA, Digest::Sha1, SignatureMethod::Pss{}};
  if (!algorithm.hasParameters()) return method;

  JEXASNCBuffer members = membersOf(algorithm.parameters);
  if (const auto hash = members.take_if(contextTag(0))) method.digest = pssDigestOf(hash->contents);
  if (const auto mask = members.take_if(contextTag(1))) {
    const AlgorithmView generator = AlgorithmView::of(mask->contents);
    if (!generator.is(VALUE_MGF1))
      throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "mask of RSASSA-PSS");
    method.pss->maskDigest = pssDigestOf(generator.parameters);
  }
  if (const auto salt = members.take_if(contextTag(2))) {
    // To libcrypto a negative length would mean "any".
    const int64_t length = JEXASNCBuffer(salt->contents).take_integer();
    if (length < 0 || length > kMaxSaltLength) throw JEXKRYException(CryptoError::InvalidParameters);
    method.pss->saltLength = static_cast<unsigned>(length);
  }
  if (const auto trailer = members.take_if(contextTag(3))) {
    if (JEXASNCBuffer(trailer->contents).take_integer() != 1)
      throw JEXKRYException(CryptoError::InvalidParameters);
  }
  members.expect_end();
  return method;
}

}  // namespace

JEXASNCBuffer membersOf(ByteView der) {
  JEXASNCBuffer reader(der);
  const JEXASNCBuffer members = reader.enter();
  reader.expect_end();
  return members;
}

AlgorithmView AlgorithmView::take(JEXASNCBuffer& reader) { return of(reader.take().encoding); }

AlgorithmView AlgorithmView::of(ByteView der) {
  JEXASNCBuffer members = membersOf(der);
  AlgorithmView view{members.take_contents(AsnTag::ObjectId), {}};
  if (!members.at_end()) view.parameters = members.take().encoding;
  members.expect_end();
  return view;
}

bool AlgorithmView::hasParameters() const {
  return !parameters.empty() && !sameBytes(parameters, JEXASNNull::kEncoding);
}

const DigestInfo& infoOf(Digest digest) { return kDigests[static_cast<size_t>(digest)]; }

bool allows(CryptoPolicy policy, Digest digest) {
  return policy == CryptoPolicy::Plain || infoOf(digest).approved;
}

const KeyKind* findKeyKind(JEXKRYKey::Algorithm algorithm) {
  return findRow(kKeyKinds, [&](const KeyKind& kind) { return kind.algorithm == algorithm; });
}

const KeyKind* findKeyKind(ByteView oid) { return findByOid(kKeyKinds, oid); }

size_t indexOf(const Curve& curve) { return &curve - kCurves; }

const Curve* findCurve(ByteView parameters) {
  const auto name = JEXASNCBuffer(parameters).take_if(AsnTag::ObjectId);
  return name ? findByOid(kCurves, name->contents) : nullptr;
}

std::span<const Curve, kCurveCount> knownCurves() { return kCurves; }

const Curve* findCurveOfSize(unsigned askedFor) {
  return findRow(kCurves, [&](const Curve& curve) { return askedFor != 0 && curve.askedForAs == askedFor; });
}

SignatureMethod signatureMethodOf(const AlgorithmView& algorithm) {
  if (algorithm.is(VALUE_RSASSAPSSSignature)) return pssMethodOf(algorithm);
  const SignatureKind* kind = findByOid(kSignatures, algorithm.oid);
  if (!kind)
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "not a signature algorithm that we know");
  if (algorithm.hasParameters()) throw JEXKRYException(CryptoError::InvalidParameters);
  return {kind->key, kind->digest, std::nullopt};
}

const Oid* findUsualSignature(JEXKRYKey::Algorithm algorithm) {
  const SignatureKind* kind =
      findRow(kSignatures, [&](const SignatureKind& row) { return row.usual && row.key == algorithm; });
  return kind ? &kind->oid : nullptr;
}

}  // namespace jex
