// The cryptographic operations. Everywhere a null factory means the plain software provider, and failures are
// JEXKRYException or, for malformed structures, JEXASNException. All are safe from any thread.
// (The Base64 members of JEXKRYUtility are in base/base64.h.)
#pragma once

#include "asn1/parameters.h"
#include "asn1/pkcs10.h"
#include "asn1/pkcs8.h"
#include "jexlyr/crypto/factory.h"
#include "jexlyr/crypto/key.h"
#include "jexlyr/crypto/pbe.h"

namespace jex {

namespace JEXKRYUtility {

using Factory = const JEXKRYAlgorithmFactory*;

// Key generation. A size or parameters that cannot be served give CryptoError::InvalidParameters.

JEXKRYKeyPair generateKeyPair_RSA(unsigned bits, Factory factory = nullptr);
JEXKRYKeyPair generateKeyPair_DSA(unsigned bits, Factory factory = nullptr);
JEXKRYKeyPair generateKeyPair_DSA(const JEXASNDssParms& parameters, Factory factory = nullptr);
/// 256, 384 and 512 are P-256, P-384 and P-521.
JEXKRYKeyPair generateKeyPair_ECDSA(unsigned bits, Factory factory = nullptr);
JEXKRYKeyPair generateKeyPair_ECDSA(const JEXASNECParameters& namedCurve, Factory factory = nullptr);
/// In the RFC 7919 group of that size.
JEXKRYKeyPair generateKeyPair_DH(unsigned bits, Factory factory = nullptr);
JEXKRYKeyPair generateKeyPair_DH(const JEXASNDHParms& parameters, Factory factory = nullptr);
/// The only parameter value is 0: ML-DSA-65 and ML-KEM-768.
JEXKRYKeyPair generateKeyPair_Dilithium(const JEXASNDilithiumParms& parameters, Factory factory = nullptr);
JEXKRYKeyPair generateKeyPair_Kyber(const JEXASNKyberParms& parameters, Factory factory = nullptr);

// Keys.

inline JEXKRYKey convertPublicKey(const JEXASNSubjectPublicKeyInfo& info) { return JEXKRYKey(info); }
inline JEXKRYKey convertPrivateKey(const JEXASNPrivateKeyInfo& info) { return JEXKRYKey(info); }
inline void convertPublicKey(const JEXKRYKey& key, JEXASNSubjectPublicKeyInfo& info) { key.getAsn(info); }
inline void convertPrivateKey(const JEXKRYKey& key, JEXASNPrivateKeyInfo& info) { key.getAsn(info); }

/// The size of the modulus, prime or curve (521 for P-521); for Dilithium and Kyber, of the public key. 0 for
/// no key, and for one that is unknown or cannot be read. It is read off the encoding: no key is loaded.
unsigned getKeySizeInBits(const JEXKRYKey& key);
unsigned getKeySizeInBits(const JEXASNSubjectPublicKeyInfo& info);
unsigned getKeySizeInBits(const JEXASNPrivateKeyInfo& info);
unsigned getPublicKeySizeInBits(ByteView subjectPublicKeyInfo);

/// True when the secret numbers of the private key belong to the public key, whether each names its curve or
/// spells it out; a copy of the public half inside the private key proves nothing. False for keys that are
/// unknown or cannot be read.
bool checkKeyPair(const JEXKRYKeyPair& pair, Factory factory = nullptr);

/// True when the two SubjectPublicKeyInfo encodings are one public key, however each is encoded: an EC point
/// compressed or not, its curve named or spelt out, the NULL parameters of an RSA key present or not. False
/// for keys that are unknown or cannot be read, unless their encodings are the same.
bool isSamePublicKey(ByteView subjectPublicKeyInfo, ByteView other);

/// Equal for any two SubjectPublicKeyInfo encodings that isSamePublicKey() takes for one key, and for few
/// others, by which to find the candidates among many. It decodes no number or point, so that a store can
/// work it out for each certificate it loads, and it never throws for what it cannot read.
size_t hashOfPublicKey(ByteView subjectPublicKeyInfo);

/// Public bytes that are the same for both halves of a pair, by which to find the candidates for
/// checkKeyPair() among many. Throws for a key that is unknown or cannot be read.
JEXBuffer getPairFingerprint(const JEXKRYKey& key);

/// The public half of an RSA, DSA or EC private key, worked out from its secret numbers. Throws for any
/// other.
JEXKRYKey derivePublicKey(const JEXKRYKey& privateKey);

// Signatures. `algorithm` as bytes is the DER of an AlgorithmIdentifier.

/// Throws CryptoError::KeyAlgorithmMismatch when the algorithm is not one for this key, and
/// CryptoError::UnsupportedAlgorithm when it is unknown, refused by the policy, or cannot sign (DH, Kyber).
JEXBuffer signData(const JEXKRYKey& key, ByteView algorithm, ByteView data, Factory factory = nullptr);
void signData(const JEXKRYKey& key, const JEXASNAlgorithmID& algorithm, ByteView data,
              JEXASNBitString& signature, Factory factory = nullptr);
void signData(const JEXASNPrivateKeyInfo& key, const JEXASNAlgorithmID& algorithm, ByteView data,
              JEXASNBitString& signature, Factory factory = nullptr);

/// Sets the usual signature algorithm of an RSA, DSA, EC or Dilithium key; throws for any other.
void selectDefaultSigAlg(const JEXKRYKey& key, JEXASNAlgorithmID& algorithm);

/// `signature` is the content of the BIT STRING, without its count of unused bits. Whatever cannot be
/// verified is false: a malformed key or signature, and an algorithm that is unknown, refused or not one for
/// this key.
bool verifySignature(const JEXKRYKey& publicKey, ByteView algorithm, ByteView data, ByteView signature,
                     Factory factory = nullptr);

/// The same for the DER of a whole certificate, CRL or request, by its outer algorithm identifier.
bool isSignedBy(ByteView signedObject, const JEXKRYKey& publicKey, Factory factory = nullptr);

/// True when issuer and subject are the same name and the certificate's own key verifies its signature.
bool isSelfSigned(const JEXASNx509Certificate& certificate, Factory factory = nullptr);
bool isSelfSigned(ByteView certificate, Factory factory = nullptr);

/// True when the request's own key verifies its signature.
bool isCertReqSigned(const JEXASNCertificationRequest& request, Factory factory = nullptr);

// Encryption. For the failures of the password schemes see pbe.h.

/// RSAES-PKCS1-v1_5, in one block. The decrypted data is sensitive.
JEXBuffer encryptData_RSAPKCS(const JEXKRYKey& publicKey, ByteView data, Factory factory = nullptr);
JEXBuffer decryptData_RSAPKCS(const JEXKRYKey& privateKey, ByteView ciphertext, Factory factory = nullptr);

/// Throws an AsnStatus for a key that getPrivateKeyInfo() would not give back.
void getEncryptedPrivateKeyInfo(JEXASNOID::Type scheme, const JEXASNPrivateKeyInfo& key, ByteView password,
                                JEXASNEncryptedPrivateKeyInfo& encrypted, Factory factory = nullptr);
void getPrivateKeyInfo(const JEXASNEncryptedPrivateKeyInfo& encrypted, ByteView password,
                       JEXASNPrivateKeyInfo& key, Factory factory = nullptr);

/// The text's bytes, as a sensitive buffer; null counts as empty.
JEXBuffer getPasswordAsBuffer(const char* password);

// Digests and random data.

JEXBuffer digestData_SHA1(ByteView data, Factory factory = nullptr);

/// Sensitive. A seed is mixed in as additional input: it never makes the result predictable.
JEXBuffer generateRandomData(size_t length, ByteView seed = {}, Factory factory = nullptr);

}  // namespace JEXKRYUtility

namespace JEXUtility {

/// The key identifier of RFC 5280, 4.2.1.2, method 1: the SHA-1 digest of the public key's bits.
JEXBuffer generateObjectId(const JEXASNSubjectPublicKeyInfo& info);

}  // namespace JEXUtility
}  // namespace jex
