/*
 * Translates signature codes into algorithm identifiers and into the kind of key to make for them,
 * both from one constant table. setAlgId looks up the row and writes the identifier, with NULL
 * parameters or, where the row names a PSS digest, with a parameter sequence built for it.
 * JEXKM_SIG_BY_KEY has no row: setByKey turns the key's algorithm into a usual code and enters
 * setAlgId again with that. The signatureAlgorithmOf overloads throw where setAlgId returns an
 * error, and one of them also holds a PSS-only public key to its scheme.
 */
#include "issuing/signature_codes.h"

#include <algorithm>

#include "jexlyr/crypto/utility.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

using namespace JEXASNOID;
using Key = JEXKRYKey::Algorithm;

constexpr NewKeyKind kRsa{Key::RSA, 2048};
// Equal to kRsa in algorithm and size; only the flag for the public key's identifier differs.
constexpr NewKeyKind kPssOnly{Key::RSA, 2048, true};
constexpr NewKeyKind kDsa{Key::DSA, 2048};
constexpr NewKeyKind kDh{Key::DH, 2048};
constexpr NewKeyKind kEc256{Key::EC, 256};
constexpr NewKeyKind kEc384{Key::EC, 384};
constexpr NewKeyKind kEc512{Key::EC, 512};
// No size is given for this kind or the next, so `defaultBits` stays 0.
constexpr NewKeyKind kDilithium{Key::Dilithium};
constexpr NewKeyKind kKyber{Key::Kyber};

// One row of the table. `pssDigest` also acts as the switch between the two forms of parameters,
// and `saltLength` is read only when it is set.
struct Meaning {
  JEXKM_SignatureAlgorithm code;
  NewKeyKind key;
  Oid algorithm;
  const Oid* pssDigest = nullptr;  ///< Without one, the parameters are NULL.
  // In bytes, and equal to the digest's output in the rows that set it: SHA-384 yields 384 bits,
  // hence 48.
  int saltLength = 0;
};

// The search takes the first row with a matching code, so each code may stand here once; the order
// is otherwise free. For ECDSA the curve follows the digest: SHA-384 gets a 384-bit key, while
// SHA-256 and the shorter digests get a 256-bit one.
constexpr Meaning kMeanings[] = {
    {JEXKM_SIG_RSA_MD5, kRsa, VALUE_MD5WithRSASignature},
    {JEXKM_SIG_RSA_SHA1, kRsa, VALUE_SHA1WithRSASignature},
    {JEXKM_SIG_RSA_SHA224, kRsa, VALUE_SHA224WithRSASignature},
    {JEXKM_SIG_RSA_SHA256, kRsa, VALUE_SHA256WithRSASignature},
    {JEXKM_SIG_RSA_SHA384, kRsa, VALUE_SHA384WithRSASignature},
    {JEXKM_SIG_RSA_SHA512, kRsa, VALUE_SHA512WithRSASignature},
    {JEXKM_SIG_RSA_SHA3_256, kRsa, VALUE_SHA3_256WithRSASignature},
    {JEXKM_SIG_RSA_SHA3_384, kRsa, VALUE_SHA3_384WithRSASignature},
    {JEXKM_SIG_RSA_SHA3_512, kRsa, VALUE_SHA3_512WithRSASignature},

    {JEXKM_SIG_RSA_PSS, kRsa, VALUE_RSASSAPSSSignature},
    {JEXKM_SIG_RSA_PSS_SHA224, kRsa, VALUE_RSASSAPSSSignature, &VALUE_SHA224DigestAlgorithm, 28},
    {JEXKM_SIG_RSA_PSS_SHA256, kRsa, VALUE_RSASSAPSSSignature, &VALUE_SHA256DigestAlgorithm, 32},
    {JEXKM_SIG_RSA_PSS_SHA384, kRsa, VALUE_RSASSAPSSSignature, &VALUE_SHA384DigestAlgorithm, 48},
    {JEXKM_SIG_RSA_PSS_SHA512, kRsa, VALUE_RSASSAPSSSignature, &VALUE_SHA512DigestAlgorithm, 64},
    {JEXKM_SIG_RSA_PSS_SHA3_256, kRsa, VALUE_RSASSAPSSSignature, &VALUE_SHA3_256DigestAlgorithm, 32},
    {JEXKM_SIG_RSA_PSS_SHA3_384, kRsa, VALUE_RSASSAPSSSignature, &VALUE_SHA3_384DigestAlgorithm, 48},
    {JEXKM_SIG_RSA_PSS_SHA3_512, kRsa, VALUE_RSASSAPSSSignature, &VALUE_SHA3_512DigestAlgorithm, 64},
    {JEXKM_SIG_PSS_KEY, kPssOnly, VALUE_RSASSAPSSSignature},
    {JEXKM_SIG_PSS_KEY_SHA256, kPssOnly, VALUE_RSASSAPSSSignature, &VALUE_SHA256DigestAlgorithm, 32},
    {JEXKM_SIG_PSS_KEY_SHA3_256, kPssOnly, VALUE_RSASSAPSSSignature, &VALUE_SHA3_256DigestAlgorithm, 32},

    {JEXKM_SIG_DSA_SHA1, kDsa, VALUE_SHA1WithDSASignature},
    {JEXKM_SIG_DSA_SHA224, kDsa, VALUE_SHA224WithDSASignature},
    {JEXKM_SIG_DSA_SHA256, kDsa, VALUE_SHA256WithDSASignature},

    {JEXKM_SIG_ECDSA_SHA1, kEc256, VALUE_EC_ecdsa_with_SHA1},
    {JEXKM_SIG_ECDSA_SHA224, kEc256, VALUE_EC_ecdsa_with_SHA224},
    {JEXKM_SIG_ECDSA_SHA256, kEc256, VALUE_EC_ecdsa_with_SHA256},
    {JEXKM_SIG_ECDSA_SHA384, kEc384, VALUE_EC_ecdsa_with_SHA384},
    {JEXKM_SIG_ECDSA_SHA512, kEc512, VALUE_EC_ecdsa_with_SHA512},
    {JEXKM_SIG_ECDSA_SHA3_256, kEc256, VALUE_EC_ecdsa_with_SHA3_256},
    {JEXKM_SIG_ECDSA_SHA3_384, kEc384, VALUE_EC_ecdsa_with_SHA3_384},
    {JEXKM_SIG_ECDSA_SHA3_512, kEc512, VALUE_EC_ecdsa_with_SHA3_512},

    {JEXKM_SIG_DILITHIUM_SHA256, kDilithium, VALUE_JEX_Dilithium_with_SHA256},
    {JEXKM_SIG_DILITHIUM_SHA384, kDilithium, VALUE_JEX_Dilithium_with_SHA384},
    {JEXKM_SIG_DILITHIUM_SHA512, kDilithium, VALUE_JEX_Dilithium_with_SHA512},

    {JEXKM_SIG_DIFFIE_HELLMAN, kDh, VALUE_DiffieHellman},
    {JEXKM_SIG_KYBER, kKyber, VALUE_JEX_Kyber},
};

// Answers null for a code without a row, which includes JEXKM_SIG_BY_KEY. The callers differ in
// what they make of that: setAlgId fails, newKeyKindOf falls back to RSA.
const Meaning* findMeaning(JEXKM_SignatureAlgorithm code) {
  const auto* found = std::ranges::find(kMeanings, code, &Meaning::code);
  return found == std::end(kMeanings) ? nullptr : found;
}

// Must never answer JEXKM_SIG_BY_KEY, or setByKey and setAlgId would call each other without end.
// An empty answer sends setByKey to the library's own choice.
std::optional<JEXKM_SignatureAlgorithm> usualCodeOf(Key key) {
  switch (key) {
    case Key::RSA: return JEXKM_SIG_RSA_SHA256;
    case Key::DSA: return JEXKM_SIG_DSA_SHA1;
    case Key::DH: return JEXKM_SIG_DIFFIE_HELLMAN;
    case Key::EC: return JEXKM_SIG_ECDSA_SHA256;
    case Key::Kyber: return JEXKM_SIG_KYBER;
    case Key::Dilithium: return JEXKM_SIG_DILITHIUM_SHA256;
    default: return std::nullopt;
  }
}

int setByKey(const JEXKRYKey* key, JEXASNAlgorithmID& algorithm) {
  // setAlgId accepts a null key for other codes, but here the key is the only thing to choose by.
  if (!key) {
    traceDetail("setAlgId(0, NULL, ...)");
    return JEXKM_ERR_SIGNATURE_ALGORITHM;
  }
  // Enters setAlgId a second time with a definite code, so the identifier comes from the table: an
  // EC key gives JEXKM_SIG_ECDSA_SHA256 and with it the ECDSA identifier for SHA-256.
  if (const auto code = usualCodeOf(key->getAlgorithm())) return setAlgId(*code, key, algorithm);
  try {
    JEXKRYUtility::selectDefaultSigAlg(*key, algorithm);
  } catch (const JEXException&) {
    // Turned into a code because setAlgId reports failures by its return value.
    traceDetail("setAlgId keytype ", JEXKRYKey::dumpAlgorithm(key->getAlgorithm()), " - bad");
    return JEXKM_ERR_SIGNATURE_ALGORITHM;
  }
  // Replaces whatever parameters the library's choice left in the identifier.
  algorithm.parameters.set_null();
  return JEXKM_OK;
}

// Uses one digest for both the message and the mask. For SHA-256 and 32 the result is SHA-256 as
// the hash, MGF1 over SHA-256 as the mask, and a salt of 32 bytes.
JEXASNRSASSAPssParms pssParameters(const Oid& digest, int saltLength) {
  JEXASNRSASSAPssParms parameters;
  *parameters.hashAlgorithm = JEXASNAlgorithmID(digest);
  JEXASNAlgorithmID mask(VALUE_MGF1);
  // MGF1 carries its digest as its own parameter. It is copied from `hashAlgorithm`, which
  // therefore has to be set before this line.
  mask.parameters.assign(*parameters.hashAlgorithm);
  *parameters.maskGenAlgorithm = mask;
  parameters.saltLength->set_value(saltLength);
  return parameters;
}

}  // namespace

JEXKM_SignatureAlgorithm defaultSignatureCode() {
  return isFipsMode() ? JEXKM_SIG_RSA_SHA256 : JEXKM_SIG_RSA_MD5;
}

// An unknown code returns before anything is written, so `algorithm` then keeps its former
// content.
int setAlgId(JEXKM_SignatureAlgorithm code, const JEXKRYKey* key, JEXASNAlgorithmID& algorithm) {
  if (code == JEXKM_SIG_BY_KEY) return setByKey(key, algorithm);
  const Meaning* meaning = findMeaning(code);
  if (!meaning) {
    traceDetail("setAlgId(", code, ") - unknown");
    return JEXKM_ERR_SIGNATURE_ALGORITHM;
  }
  algorithm.algorithm.set_value(meaning->algorithm);
  // JEXKM_SIG_RSA_PSS_SHA384 gets here with a digest and a salt of 48 and receives a sequence;
  // JEXKM_SIG_RSA_SHA256 has no digest and receives NULL.
  if (meaning->pssDigest) {
    algorithm.parameters.assign(pssParameters(*meaning->pssDigest, meaning->saltLength));
  } else {
    algorithm.parameters.set_null();
  }
  return JEXKM_OK;
}

JEXASNAlgorithmID signatureAlgorithmOf(JEXKM_SignatureAlgorithm code, const JEXKRYKey& key) {
  JEXASNAlgorithmID algorithm;
  throwIfFailed(setAlgId(code, &key, algorithm));
  return algorithm;
}

JEXASNAlgorithmID signatureAlgorithmOf(JEXKM_SignatureAlgorithm code, const JEXKRYKey& key,
                                       const JEXASNSubjectPublicKeyInfo& publicKey) {
  const JEXASNAlgorithmID& use = publicKey.algorithm;
  // For any other public key the general rule is enough, and the public half has no further say.
  if (use.algorithm != VALUE_RSASSAPSSSignature) return signatureAlgorithmOf(code, key);

  // RFC 4055, 3.3: such a key serves that scheme only, and with its own parameters if it has any. Its private
  // half may be a plain RSA key, which would make other signatures that nobody accepts.
  if (code == JEXKM_SIG_BY_KEY) {
    // A sequence means that the key brings its own parameters, so its identifier is used
    // unchanged. Without one, the line below settles on SHA-256 with a salt of 32.
    if (use.parameters.get_tag() == AsnTag::Sequence) return use;
    return signatureAlgorithmOf(JEXKM_SIG_RSA_PSS_SHA256, key);
  }
  JEXASNAlgorithmID algorithm = signatureAlgorithmOf(code, key);
  // An explicit code is resolved first and then judged by its identifier: JEXKM_SIG_RSA_PSS_SHA512
  // passes, JEXKM_SIG_RSA_SHA512 throws.
  if (algorithm.algorithm != VALUE_RSASSAPSSSignature) throw JEXKM_ERR_CRYPTO_ALGORITHM;
  return algorithm;
}

NewKeyKind newKeyKindOf(JEXKM_SignatureAlgorithm code) {
  const Meaning* meaning = findMeaning(code);
  return meaning ? meaning->key : kRsa;
}

// Compares with the same identifiers that the table gives for JEXKM_SIG_DIFFIE_HELLMAN and
// JEXKM_SIG_KYBER, so these lines and those two rows have to change together.
Key unsignedKindOf(const JEXASNAlgorithmID& algorithm) {
  if (algorithm.algorithm == VALUE_DiffieHellman) return Key::DH;
  if (algorithm.algorithm == VALUE_JEX_Kyber) return Key::Kyber;
  return Key::Unknown;
}

}  // namespace jex
