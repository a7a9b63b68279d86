/*
 * Makes and checks signatures in two layers. The functions in JEXKRYUtility turn an algorithm
 * identifier into a SignatureMethod, test it against the policy and the key through methodFor(),
 * and hand over to sign() and verify(). Those pick the route: a token (for signing), ML-DSA on the
 * raw key, libcrypto over an input that inputFor() has hashed, or libcrypto over the whole message
 * when the method has no digest. Signing throws on failure, while the public checks run inside
 * holds(), so that a refused method or unreadable input becomes false.
 */
#include "jexlyr/crypto/signature.h"

#include <openssl/rsa.h>

#include "asn1/writer.h"
#include "jexlyr/crypto/pq/ml_dsa.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using Key = JEXKRYKey::Algorithm;
using MessageContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

/// What the key is applied to. We write the DigestInfo of PKCS #1 v1.5 ourselves (RFC 8017, 9.2), so that one
/// ready context serves every digest, MD2 included.
JEXBuffer inputFor(const SignatureMethod& method, ByteView data) {
  JEXBuffer digest = digestOf(*method.digest, data);
  // PSS, DSA and ECDSA work on the bare digest; only the v1.5 padding needs to name the digest
  // inside the signed bytes.
  if (method.keyAlgorithm != Key::RSA || method.pss) return digest;

  // With SHA-256 this comes to 51 bytes: 2 of outer header, 15 for the identifier with its NULL,
  // and 34 for the digest as an OCTET STRING.
  JEXBuffer digestInfo;
  DerWriter writer(digestInfo);
  writer.nest(AsnTag::Sequence, [&] {
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(infoOf(*method.digest).oid);
      // The NULL has to stay: verification compares the bytes recovered from the signature with
      // these, so leaving it out would reject ordinary signatures.
      writer.add_null();
    });
    writer.add(AsnTag::OctetString, digest);
  });
  return digestInfo;
}

PkeyContext readyContext(const KeyMaterial& key, const SignatureMethod& method) {
  PkeyContext context = key.signatureContext();
  // Without PSS no digest is set on the context, so libcrypto pads the input exactly as inputFor()
  // built it. The PSS padding must be set first, because libcrypto refuses a salt length or a mask
  // digest under another padding. Each result is compared with 0 since these calls can return -2,
  // which && would take for success.
  if (method.pss) {
    require(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING) > 0 &&
                EVP_PKEY_CTX_set_signature_md(context.get(), cachedDigest(*method.digest)) > 0 &&
                EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), cachedDigest(method.pss->maskDigest)) > 0 &&
                EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), static_cast<int>(method.pss->saltLength)) > 0,
            CryptoError::InvalidParameters);
  }
  return context;
}

/// For EdDSA, which libcrypto offers through this interface alone.
MessageContext messageContext(const KeyMaterial& key) {
  MessageContext context(allocated(EVP_MD_CTX_new()));
  // The key's own half decides the direction. The digest name stays null, as EdDSA hashes the
  // message itself.
  const auto start = key.info().isPrivate() ? EVP_DigestSignInit_ex : EVP_DigestVerifyInit_ex;
  require(start(context.get(), nullptr, nullptr, libraryContext(), nullptr, key.pkey(), nullptr),
          CryptoError::InvalidKey);
  return context;
}

// Sha256 is what remains after the two tests, so a further digest for ML-DSA needs its own line
// here, or it would be treated as SHA-256.
mldsa::PreHash preHashOf(const SignatureMethod& method) {
  if (method.digest == Digest::Sha512) return mldsa::PreHash::Sha512;
  return method.digest == Digest::Sha384 ? mldsa::PreHash::Sha384 : mldsa::PreHash::Sha256;
}

JEXBuffer signExternally(const ExternalKey& key, const SignatureMethod& method, ByteView data) {
  // A token's RSA signature is used as it comes. For the other algorithms it is r and s side by
  // side at equal width, which callers expect as a DER SEQUENCE of two INTEGERs: 64 bytes for
  // P-256 split into 32 for r and 32 for s.
  JEXBuffer signature = key.sign(method, inputFor(method, data));
  if (method.keyAlgorithm == Key::RSA) return signature;

  // Dss-Sig-Value and Ecdsa-Sig-Value (RFC 3279, 2.2).
  const size_t half = signature.size() / 2;
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_unsigned(signature.get().first(half));
    writer.add_unsigned(signature.get().subspan(half));
  });
  return der;
}

/// RFC 4055, 1.2 and 3.3: a key under the identifier of RSASSA-PSS serves that scheme only, and with its
/// parameters if it has any. The library's own marking of a key, with NULL parameters, binds it to nothing:
/// its private half is a plain RSA key, with which the library signs in any way that it is asked to.
bool permits(const KeyInfo& key, const SignatureMethod& method) {
  if (key.algorithm != method.keyAlgorithm) return false;
  if (!key.identifier.is(JEXASNOID::VALUE_RSASSAPSSSignature)) return true;
  if (key.identifier.parameters.empty()) return method.pss.has_value();
  if (!key.identifier.hasParameters()) return true;

  // The salt length of the key is a minimum, while both digests must match exactly: a key bound to
  // 32 bytes admits a method with 32 or 64 and refuses one with 20.
  const SignatureMethod bound = signatureMethodOf(key.identifier);
  return method.pss && method.digest == bound.digest && method.pss->maskDigest == bound.pss->maskDigest &&
         method.pss->saltLength >= bound.pss->saltLength;
}

/// The method that `algorithm` names, if `key` and `policy` let it be used.
SignatureMethod methodFor(const JEXKRYKey& key, JEXKRYKey::Type type, ByteView algorithm,
                          CryptoPolicy policy) {
  // Reading the identifier comes first, since an unreadable or unknown one leaves nothing to test.
  // The key's half is tested before its algorithm, so a key wrong in both respects is reported as
  // InvalidKey.
  const SignatureMethod method = signatureMethodOf(AlgorithmView::of(algorithm));
  if (method.digest && !allows(policy, *method.digest)) {
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "digest refused in FIPS mode");
  }
  if (key.getType() != type) throw JEXKRYException(CryptoError::InvalidKey, "the wrong half of a key pair");
  if (!permits(key.material().info(), method)) throw JEXKRYException(CryptoError::KeyAlgorithmMismatch);
  return method;
}

/// The members that certificates, CRLs and requests have in common.
struct SignedObject {
  // Splits the outer SEQUENCE into its three members without copying: the fields are views into
  // `der`, which must outlive this object.
  explicit SignedObject(ByteView der) {
    JEXASNCBuffer members = membersOf(der);
    // The whole encoding is kept, tag and length included, because the signature covers those
    // bytes too.
    content = members.take(AsnTag::Sequence).encoding;
    algorithm = members.take().encoding;
    // The first content byte of a BIT STRING counts its unused bits. Signatures are whole bytes,
    // so it must be 0, and the signature starts after it: 00 30 45 ... yields 30 45 ...
    const ByteView bits = members.take_contents(AsnTag::BitString);
    if (bits.empty() || bits[0] != 0)
      throw JEXASNException(AsnStatus::InvalidValue, "unused bits in a signature");
    signature = bits.subspan(1);
    members.expect_end();
  }

  bool isSignedBy(const JEXKRYKey& key, JEXKRYUtility::Factory factory) const {
    return JEXKRYUtility::verifySignature(key, algorithm, content, signature, factory);
  }

  ByteView content;
  ByteView algorithm;
  ByteView signature;
};

// Equal names may be encoded differently, so a difference in bytes does not settle the matter;
// decoding is left for that case.
bool sameName(ByteView a, ByteView b) {
  return sameBytes(a, b) || decode<JEXASNx500Name>(a).compare(decode<JEXASNx500Name>(b)) == 0;
}

}  // namespace

JEXBuffer sign(const KeyMaterial& privateKey, const SignatureMethod& method, ByteView data) {
  // This test precedes all others, so a key held by a token is used there whatever its algorithm.
  if (privateKey.external()) return signExternally(*privateKey.external(), method, data);
  if (method.keyAlgorithm == Key::Dilithium) {
    // The message goes in whole, as the ML-DSA code does the pre-hashing. Fresh random bytes for
    // each call make two signatures over the same data differ.
    return mldsa::sign(libraryContext(), privateKey.info().rawKey(), preHashOf(method), data,
                       JEXKRYUtility::generateRandomData(mldsa::kRandomSize));
  }

  // This is an upper bound, not the final length: a DER signature by a P-256 key takes up to 72
  // bytes and is often shorter.
  const int room = EVP_PKEY_get_size(privateKey.pkey());
  require(room, CryptoError::InvalidKey);
  JEXBuffer signature(room);
  // Goes in as the room available and comes out as the length written, to which the buffer is cut
  // at the end. A length of -1 turns into the largest size_t, which the bound below catches.
  size_t size = signature.size();
  if (method.digest) {
    const JEXBuffer input = inputFor(method, data);
    require(EVP_PKEY_sign(readyContext(privateKey, method).get(), signature.data(), &size, input.data(),
                          input.size()),
            CryptoError::Sign);
  } else {
    require(
        EVP_DigestSign(messageContext(privateKey).get(), signature.data(), &size, data.data(), data.size()),
        CryptoError::Sign);
  }
  // When libcrypto cannot encode an ECDSA or DSA signature, it reports success and a length of -1.
  require(size != 0 && size <= signature.size(), CryptoError::Sign);
  signature.resize(size);
  return signature;
}

bool verify(const KeyMaterial& publicKey, const SignatureMethod& method, ByteView data, ByteView signature) {
  if (method.keyAlgorithm == Key::Dilithium) {
    return mldsa::verify(libraryContext(), publicKey.info().rawKey(), preHashOf(method), data, signature);
  }

  // RFC 8017, 8.2.2: libcrypto would take an RSA signature that lacks its leading zeros.
  const auto maxSize = static_cast<size_t>(EVP_PKEY_get_size(publicKey.pkey()));
  // Only RSA has a fixed length, 256 bytes for a 2048-bit key. DER signatures vary, so theirs is
  // left to libcrypto.
  if (signature.empty() || (method.keyAlgorithm == Key::RSA && signature.size() != maxSize)) return false;
  if (!method.digest) {
    return EVP_DigestVerify(messageContext(publicKey).get(), signature.data(), signature.size(), data.data(),
                            data.size()) == 1;
  }
  const JEXBuffer input = inputFor(method, data);
  // Only 1 means a match; 0 is a mismatch and a negative result an error, such as a malformed
  // signature. Testing for non-zero would accept the latter.
  return EVP_PKEY_verify(readyContext(publicKey, method).get(), signature.data(), signature.size(),
                         input.data(), input.size()) == 1;
}

namespace JEXKRYUtility {

JEXBuffer signData(const JEXKRYKey& key, ByteView algorithm, ByteView data, Factory factory) {
  const SignatureMethod method = methodFor(key, JEXKRYKey::Type::Private, algorithm, policyOf(factory));
  const LibcryptoScope scope;
  return sign(key.material(), method, data);
}

void signData(const JEXKRYKey& key, const JEXASNAlgorithmID& algorithm, ByteView data,
              JEXASNBitString& signature, Factory factory) {
  JEXBuffer scratch;
  // The encoding may be a view into `scratch`, which therefore lives until signing is over.
  // `signature` is set only once signing has succeeded.
  signature.set_value(signData(key, algorithm.get_encoding(scratch), data, factory));
}

void signData(const JEXASNPrivateKeyInfo& key, const JEXASNAlgorithmID& algorithm, ByteView data,
              JEXASNBitString& signature, Factory factory) {
  signData(JEXKRYKey(key), algorithm, data, signature, factory);
}

// Only the object identifier is written; parameters already in `algorithm` stay as they are. An
// algorithm without a usual signature throws before anything changes.
void selectDefaultSigAlg(const JEXKRYKey& key, JEXASNAlgorithmID& algorithm) {
  const Oid* usual = findUsualSignature(key.getAlgorithm());
  if (!usual)
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, JEXKRYKey::dumpAlgorithm(key.getAlgorithm()));
  algorithm.algorithm.set_value(*usual);
}

bool verifySignature(const JEXKRYKey& publicKey, ByteView algorithm, ByteView data, ByteView signature,
                     Factory factory) {
  // Read outside holds(), so that an unsuitable factory is reported to the caller instead of
  // passing for a bad signature. A digest that the policy refuses does give false.
  const CryptoPolicy policy = policyOf(factory);
  return holds([&] {
    const SignatureMethod method = methodFor(publicKey, JEXKRYKey::Type::Public, algorithm, policy);
    return verify(publicKey.material(), method, data, signature);
  });
}

bool isSignedBy(ByteView signedObject, const JEXKRYKey& publicKey, Factory factory) {
  requireSoftware(factory);
  return holds([&] { return SignedObject(signedObject).isSignedBy(publicKey, factory); });
}

bool isSelfSigned(const JEXASNx509Certificate& certificate, Factory factory) {
  JEXBuffer scratch;
  return isSelfSigned(certificate.get_encoding(scratch), factory);
}

bool isSelfSigned(ByteView certificate, Factory factory) {
  requireSoftware(factory);
  return holds([&] {
    const SignedObject whole(certificate);
    JEXASNCBuffer tbs = membersOf(whole.content);
    // The version is optional and absent from v1 certificates; the members after it are taken
    // strictly in order, as each take() moves on by one.
    tbs.take_if(contextTag(0));  // version
    tbs.take(AsnTag::Integer);   // serialNumber
    tbs.take();                  // signature
    const ByteView issuer = tbs.take().encoding;
    tbs.take();  // validity
    const ByteView subject = tbs.take().encoding;
    // The names are compared first, so a certificate issued by another name costs no key parsing
    // and no signature check. The take() here yields the subject's public key, the member right
    // after the subject.
    return sameName(issuer, subject) &&
           whole.isSignedBy(JEXKRYKey::fromPublicKeyInfo(tbs.take().encoding), factory);
  });
}

// The request is checked with the key it carries, which shows that the requester holds the private
// half. That key is built before holds() is entered, so an exception from it reaches the caller.
bool isCertReqSigned(const JEXASNCertificationRequest& request, Factory factory) {
  JEXBuffer scratch;
  return isSignedBy(request.get_encoding(scratch), JEXKRYKey(request.certificationRequestInfo.subjectPKInfo),
                    factory);
}

}  // namespace JEXKRYUtility
}  // namespace jex
