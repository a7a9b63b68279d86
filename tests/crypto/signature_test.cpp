/*
 * These tests hold the library's signing and verifying against the openssl command line, and then
 * check what it must refuse. A key pair is made on one side and put into files, certificates and
 * signatures cross between the sides through files with fixed names, and each side judges what the
 * other made. Because every step overwrites those files, the key has to be saved before any
 * openssl call that reads it, and again for each new pair. The later tests work without openssl as
 * the judge: they cover misuse, restricted keys, degenerate keys and use from several threads.
 */
#include <thread>

#include "crypto/fixture.h"

namespace jex::test {
namespace {

using Signatures = InWorkspace;

const ByteView kMessage = asBytes("to be signed");

/// A self-signed certificate by openssl, under the key in key.der.
JEXBuffer opensslCertificate(const std::string& options) {
  // The file key.der must already hold the key in question, so callers run save or opensslPair
  // first. Extra options come last and choose the digest and padding.
  openssl("req -x509 -key key.der -subj /CN=test -outform DER -out cert.der " + options);
  return readBytes("cert.der");
}

/// Each side must verify the other under `options`, and we must notice a changed byte.
void expectAgreement(const JEXKRYKeyPair& pair, const std::string& options, const Oid& expected) {
  SCOPED_TRACE(options);
  // The last byte of a DER certificate belongs to the signature. Byte 20 lies in the serial
  // number: two headers of at most 4 bytes, 5 bytes of version and 2 of tag and length put its
  // content at 15 or just before. One change thus hits the signature and the other the signed
  // data.
  const JEXBuffer theirs = opensslCertificate(options);
  const auto certificate = decode<JEXASNx509Certificate>(theirs);
  EXPECT_TRUE(certificate.signatureAlgorithm.algorithm == expected);
  EXPECT_TRUE(isSelfSigned(certificate));
  EXPECT_FALSE(isSelfSigned(withByteChanged(theirs, theirs.size() - 1))) << "signature";
  EXPECT_FALSE(isSelfSigned(withByteChanged(theirs, 20))) << "serial number";

  writeBytes("message", kMessage);
  // Signing with the identifier taken from the certificate makes us follow openssl's own
  // parameters. For PSS they carry the digest, the mask digest and the salt length, which the
  // object identifier alone does not tell.
  writeBytes("signature",
             signData(pair.getPrivateKey(), certificate.signatureAlgorithm.get_encoding(), kMessage));
  EXPECT_EQ(tryCommand("openssl dgst " + options + " -verify public.der -signature signature message").output,
            "Verified OK\n");
}

// The salt length is text because openssl also takes words there: "digest" means as long as the
// digest. With "sha256" and "0" the result starts with -sha256 and ends with rsa_pss_saltlen:0.
std::string pss(const std::string& digest, const std::string& saltLength) {
  return "-" + digest + " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + saltLength;
}

TEST_F(Signatures, RsaAgreesWithOpenssl) {
  const JEXKRYKeyPair pair = generateKeyPair_RSA(2048);
  save(pair);
  const std::pair<const char*, Oid> cases[] = {
      {"-md5", VALUE_MD5WithRSASignature},           {"-sha1", VALUE_SHA1WithRSASignature},
      {"-sha224", VALUE_SHA224WithRSASignature},     {"-sha256", VALUE_SHA256WithRSASignature},
      {"-sha384", VALUE_SHA384WithRSASignature},     {"-sha512", VALUE_SHA512WithRSASignature},
      {"-sha3-224", VALUE_SHA3_224WithRSASignature}, {"-sha3-256", VALUE_SHA3_256WithRSASignature},
      {"-sha3-384", VALUE_SHA3_384WithRSASignature}, {"-sha3-512", VALUE_SHA3_512WithRSASignature},
  };
  for (const auto& [options, oid] : cases) expectAgreement(pair, options, oid);
  // All PSS signatures share one object identifier whatever the digest, so the expected value
  // stays the same while the parameters differ.
  for (const char* digest : {"sha1", "sha224", "sha256", "sha384", "sha512"}) {
    expectAgreement(pair, pss(digest, "digest"), VALUE_RSASSAPSSSignature);
  }
  // Here the mask uses another digest than the message, and the salt is empty. Code that took one
  // digest for both would pass the loop above and fail here.
  expectAgreement(pair, pss("sha256", "0") + " -sigopt rsa_mgf1_md:sha512", VALUE_RSASSAPSSSignature);
}

/// For the identifiers that openssl cannot put into a certificate, though it can sign their way.
void expectAgreementOnData(const JEXKRYKeyPair& pair, const std::string& options, ByteView algorithm) {
  SCOPED_TRACE(options);
  writeBytes("message", kMessage);
  writeBytes("ours", signData(pair.getPrivateKey(), algorithm, kMessage));
  // Only the exit status counts here, which openssl sets to 0 when the signature verifies.
  EXPECT_EQ(tryCommand("openssl dgst " + options + " -verify public.der -signature ours message").status, 0);

  // This reads the message file written above, so both sides sign the same bytes.
  openssl("dgst " + options + " -sign key.der -out theirs message");
  EXPECT_TRUE(verifySignature(pair.getPublicKey(), algorithm, kMessage, readBytes("theirs")));
  // Byte 9 is past the DER headers of an ECDSA signature and inside its first number. An RSA
  // signature has no headers, so there any byte will do.
  EXPECT_FALSE(
      verifySignature(pair.getPublicKey(), algorithm, kMessage, withByteChanged(readBytes("theirs"), 9)));
}

// Builds a PSS identifier with explicit parameters, using one digest for both the message and the
// mask. The salt length is encoded unchecked, so that a test can also ask for a negative one.
JEXBuffer pssIdentifier(const Oid& digest, int64_t saltLength) {
  JEXASNRSASSAPssParms parameters;
  parameters.hashAlgorithm->assign(JEXASNAlgorithmID(digest));
  JEXASNAlgorithmID mask(VALUE_MGF1);
  // The parameter of MGF1 is itself an algorithm identifier, that of the digest, hence the
  // nesting.
  mask.parameters.assign(JEXASNAlgorithmID(digest));
  parameters.maskGenAlgorithm->assign(mask);
  parameters.saltLength->set_value(saltLength);
  JEXASNAlgorithmID algorithm(VALUE_RSASSAPSSSignature);
  algorithm.parameters.assign(parameters);
  return JEXASNUtility::getDEREncoding(algorithm);
}

TEST_F(Signatures, PssWithSha3OrNullParametersAgreesWithOpenssl) {
  const JEXKRYKeyPair pair = opensslPair("RSA");
  // No digest or salt length is spelled out here, so the standard's defaults apply: SHA-1 for
  // message and mask, and a salt of 20 bytes. The other cases state a salt as long as the digest,
  // such as 256 / 8 = 32.
  expectAgreementOnData(pair, pss("sha1", "20"), identifier(VALUE_RSASSAPSSSignature));
  expectAgreementOnData(pair, pss("sha3-256", "32"), pssIdentifier(VALUE_SHA3_256DigestAlgorithm, 32));
  expectAgreementOnData(pair, pss("sha3-384", "48"), pssIdentifier(VALUE_SHA3_384DigestAlgorithm, 48));
  expectAgreementOnData(pair, pss("sha3-512", "64"), pssIdentifier(VALUE_SHA3_512DigestAlgorithm, 64));
}

TEST_F(Signatures, EcdsaAgreesWithOpenssl) {
  // Crossing every size with every digest covers both mismatches. At 256 bits a SHA-512 digest has
  // to be cut to its leftmost 32 bytes, while the 20 bytes of SHA-1 are shorter than the group
  // order and are used whole.
  for (const unsigned bits : {256, 384, 512}) {
    const JEXKRYKeyPair pair = generateKeyPair_ECDSA(bits);
    save(pair);
    expectAgreement(pair, "-sha1", VALUE_EC_ecdsa_with_SHA1);
    expectAgreement(pair, "-sha224", VALUE_EC_ecdsa_with_SHA224);
    expectAgreement(pair, "-sha256", VALUE_EC_ecdsa_with_SHA256);
    expectAgreement(pair, "-sha384", VALUE_EC_ecdsa_with_SHA384);
    expectAgreement(pair, "-sha512", VALUE_EC_ecdsa_with_SHA512);
    expectAgreementOnData(pair, "-sha3-256", identifier(VALUE_EC_ecdsa_with_SHA3_256));
    expectAgreementOnData(pair, "-sha3-384", identifier(VALUE_EC_ecdsa_with_SHA3_384));
    expectAgreementOnData(pair, "-sha3-512", identifier(VALUE_EC_ecdsa_with_SHA3_512));
  }
}

TEST_F(Signatures, DsaAgreesWithOpenssl) {
  const JEXKRYKeyPair pair = generateKeyPair_DSA(2048);
  save(pair);
  expectAgreement(pair, "-sha1", VALUE_SHA1WithDSASignature);
  expectAgreement(pair, "-sha224", VALUE_SHA224WithDSASignature);
  expectAgreement(pair, "-sha256", VALUE_SHA256WithDSASignature);
}

// EdDSA derives its nonce from the key and the message, so signing is deterministic and the two
// signatures can be compared byte for byte. For the other kinds of key, verification is the common
// ground. The options are empty because the key alone fixes the algorithm.
TEST_F(Signatures, EdDsaSignsExactlyAsOpenssl) {
  for (const char* algorithm : {"ED25519", "ED448"}) {
    const JEXKRYKeyPair pair = opensslPair(algorithm);
    const JEXBuffer der = opensslCertificate("");
    EXPECT_TRUE(isSelfSigned(der));
    EXPECT_FALSE(isSelfSigned(withByteChanged(der, 20)));
    const auto certificate = decode<JEXASNx509Certificate>(der);
    EXPECT_EQ(signData(pair.getPrivateKey(), certificate.signatureAlgorithm.get_encoding(),
                       certificate.tbsCertificate.get_encoding()),
              JEXBuffer(certificate.signatureValue.get_value()));
  }
}

TEST_F(Signatures, ARealMd2RootIsSelfSignedExceptInFipsMode) {
  openssl("x509 -in " + vectorFile("x509/verisign_md2_root.pem") + " -outform DER -out root.der");
  const JEXBuffer root = readBytes("root.der");
  // The same bytes are judged with and without this factory, so the refusal at the end can only
  // come from the mode and not from the certificate.
  const auto fips = factoryWith(JEXKRYAttachInfo::NOX(true));
  EXPECT_TRUE(isSelfSigned(root));
  EXPECT_FALSE(isSelfSigned(withByteChanged(root, 20)));
  EXPECT_FALSE(isSelfSigned(root, &fips));
}

TEST_F(Signatures, SelfSignedNeedsBothTheNameAndTheKey) {
  opensslPair(kP256);
  openssl("req -x509 -key key.pem -subj /CN=ca -out ca.pem");
  // The issuer's name and the signing key always come from the CA, while the options choose the
  // subject's name and key. Each case can therefore break one of the two conditions alone.
  const auto issued = [](const std::string& options) {
    openssl("req -x509 -CA ca.pem -CAkey key.pem -outform DER -out cert.der " + options);
    return readBytes("cert.der");
  };
  // CN=CA matches the issuer's CN=ca, since names are compared without regard to case.
  EXPECT_TRUE(isSelfSigned(issued("-key key.pem -subj /CN=CA")));
  EXPECT_FALSE(isSelfSigned(issued("-key key.pem -subj /CN=other")));
  EXPECT_FALSE(isSelfSigned(issued("-newkey ed25519 -nodes -keyout other.pem -subj /CN=ca")));
  // Bytes that do not parse give false rather than an exception.
  EXPECT_FALSE(isSelfSigned(asBytes("no certificate")));
}

TEST_F(Signatures, ARequestIsCheckedWithItsOwnKey) {
  opensslPair(kP256);
  openssl("req -new -key key.pem -subj /CN=test -outform DER -out request.der");
  JEXBuffer der = readBytes("request.der");
  EXPECT_TRUE(isCertReqSigned(decode<JEXASNCertificationRequest>(der)));
  // The changed byte is the first letter of the subject's name and no tag or length. The request
  // still decodes, and it is the signature check that has to fail.
  EXPECT_FALSE(
      isCertReqSigned(decode<JEXASNCertificationRequest>(withByteChanged(der, asText(der).find("test")))));
}

TEST_F(Signatures, DilithiumIsHedgedAndBoundToItsDigest) {
  JEXASNDilithiumParms set;
  set.set_value(0);
  const JEXKRYKeyPair pair = generateKeyPair_Dilithium(set);
  const Oid oids[] = {VALUE_JEX_Dilithium_with_SHA256, VALUE_JEX_Dilithium_with_SHA384,
                      VALUE_JEX_Dilithium_with_SHA512};
  for (const Oid& oid : oids) {
    const JEXBuffer signature = signData(pair.getPrivateKey(), identifier(oid), kMessage);
    // Hedged signing mixes in fresh randomness, so two signatures of one message must differ.
    EXPECT_NE(signature, signData(pair.getPrivateKey(), identifier(oid), kMessage));
    EXPECT_FALSE(
        verifySignature(pair.getPublicKey(), identifier(oid), kMessage, withByteChanged(signature, 99)));
    // Of the nine pairings of signer and verifier only the three with equal identifiers may
    // verify, although key and message are the same throughout.
    for (const Oid& other : oids) {
      EXPECT_EQ(verifySignature(pair.getPublicKey(), identifier(other), kMessage, signature), other == oid);
    }
  }
}

TEST_F(Signatures, SigningRefusesEachMisuseWithItsOwnError) {
  // A modulus of 512 bits has 64 bytes. PKCS #1 needs 11 bytes of padding and 19 of prefix besides
  // the digest: SHA-256 takes 62 and fits, SHA-512 takes 94 and does not. That makes the case of
  // the short key.
  const JEXKRYKeyPair rsa = generateKeyPair_RSA(512);
  JEXASNKyberParms set;
  set.set_value(0);
  const struct {
    const char* what;
    JEXKRYKey key;
    JEXBuffer algorithm;
    CryptoError error;
  } cases[] = {
      {"no key", {}, identifier(VALUE_SHA256WithRSASignature), CryptoError::InvalidKey},
      {"public key", rsa.getPublicKey(), identifier(VALUE_SHA256WithRSASignature), CryptoError::InvalidKey},
      {"other kind", rsa.getPrivateKey(), identifier(VALUE_EC_ecdsa_with_SHA256),
       CryptoError::KeyAlgorithmMismatch},
      {"key too short", rsa.getPrivateKey(), identifier(VALUE_SHA512WithRSASignature), CryptoError::Sign},
      {"negative salt", rsa.getPrivateKey(), pssIdentifier(VALUE_SHA1DigestAlgorithm, -2),
       CryptoError::InvalidParameters},
      {"Kyber", generateKeyPair_Kyber(set).getPrivateKey(), identifier(VALUE_JEX_Kyber),
       CryptoError::UnsupportedAlgorithm},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { signData(c.key, c.algorithm, kMessage); }), c.error) << c.what;
  }
}

TEST_F(Signatures, AKeyForPssServesOnlyWhatItsParametersAllow) {
  // A modulus of 512 bits would not do here: PSS with SHA-256 and a salt of 33 needs 32 + 33 + 2 =
  // 67 bytes, more than its 64.
  const JEXKRYKeyPair pair = generateKeyPair_RSA(1024);
  const JEXBuffer pkcs1 = identifier(VALUE_SHA256WithRSASignature);
  const JEXBuffer bound = pssIdentifier(VALUE_SHA256DigestAlgorithm, 32);
  const JEXBuffer unbound = JEXASNUtility::getDEREncoding(JEXASNAlgorithmID(VALUE_RSASSAPSSSignature));
  // ofKey is the identifier that the public key carries, ofSignature the one that is signed and
  // verified with. A salt length in the key is a lower bound: with 32 in the key, 33 passes and 31
  // does not.
  const struct {
    const char* what;
    JEXBuffer ofKey;
    JEXBuffer ofSignature;
    bool verifies;
  } cases[] = {
      {"no parameters, PSS", unbound, bound, true},
      {"no parameters, PKCS #1", unbound, pkcs1, false},
      {"the library's own marking", identifier(VALUE_RSASSAPSSSignature), pkcs1, true},
      {"longer salt", bound, pssIdentifier(VALUE_SHA256DigestAlgorithm, 33), true},
      {"shorter salt", bound, pssIdentifier(VALUE_SHA256DigestAlgorithm, 31), false},
      {"other digest", bound, pssIdentifier(VALUE_SHA384DigestAlgorithm, 32), false},
  };
  for (const auto& c : cases) {
    auto info = decode<JEXASNSubjectPublicKeyInfo>(pair.getPublicKey().getKeyBlob());
    // Only the identifier is replaced; the key's numbers stay. The private key is left
    // unrestricted, so every signature is mathematically right and a refusal comes from the key's
    // parameters alone.
    check(info.algorithm.read_all(c.ofKey));
    const JEXBuffer signature = signData(pair.getPrivateKey(), c.ofSignature, kMessage);
    EXPECT_EQ(verifySignature(JEXKRYKey(info), c.ofSignature, kMessage, signature), c.verifies) << c.what;
  }
}

TEST_F(Signatures, AnRsaSignatureNeedsItsLeadingZeros) {
  const JEXKRYKeyPair pair = generateKeyPair_RSA(512);
  const JEXBuffer algorithm = identifier(VALUE_SHA256WithRSASignature);
  JEXBuffer message(kMessage);
  JEXBuffer signature;
  // This padding is deterministic, so the message has to grow to give another signature. Roughly
  // one in 256 starts with a zero byte.
  do {
    message.append(0);
    signature = signData(pair.getPrivateKey(), algorithm, message);
  } while (signature[0] != 0);
  EXPECT_TRUE(verifySignature(pair.getPublicKey(), algorithm, message, signature));
  // Without its first byte the signature is the same number but has 63 bytes instead of 64, and
  // its length must equal that of the modulus.
  EXPECT_FALSE(verifySignature(pair.getPublicKey(), algorithm, message, signature.get().subspan(1)));
}

TEST_F(Signatures, NobodyCanSignForADegenerateKey) {
  // Under the exponent 1 the padded digest is its own signature.
  JEXASNRSAPublicKey rsa;
  // The modulus is 64 bytes of ones, so it exceeds the padded digest, and raising that to the
  // power 1 returns it unchanged.
  rsa.modulus.set_unsigned(hex(std::string(128, 'f')));
  rsa.publicExponent.set_value(1);
  JEXASNSubjectPublicKeyInfo info;
  check(info.algorithm.read_all(identifier(VALUE_RSAEncryption)));
  info.subjectPublicKey.set_value(JEXASNUtility::getDEREncoding(rsa));
  JEXBuffer padded = hex("0001ffffffffffffffffffff003031300d060960864801650304020105000420");
  padded.append(sha256(kMessage));
  EXPECT_FALSE(verifySignature(JEXKRYKey(info), identifier(VALUE_SHA256WithRSASignature), kMessage, padded));

  // Under the point at infinity, r = x(G) and s = the digest are a signature.
  const auto infinity =
      JEXKRYKey::fromPublicKeyInfo(hex("3019301306072a8648ce3d020106082a8648ce3d03010703020000"));
  // An ECDSA signature is a sequence of two integers, and so is an RSA public key, whose type
  // serves here to encode r and s. With s equal to the digest, u1 = digest / s = 1, and the
  // infinite key adds nothing. The sum is G itself, whose x is r.
  JEXASNRSAPublicKey twoNumbers;
  twoNumbers.modulus.set_unsigned(hex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"));
  twoNumbers.publicExponent.set_unsigned(sha256(kMessage));
  EXPECT_FALSE(verifySignature(infinity, identifier(VALUE_EC_ecdsa_with_SHA256), kMessage,
                               JEXASNUtility::getDEREncoding(twoNumbers)));
}

TEST_F(Signatures, ThreadsShareAKeyFromItsFirstUse) {
  // Nothing uses the key before the threads do, so whatever it sets up on first use is set up
  // under contention.
  const JEXKRYKeyPair pair = opensslPair(kP256);
  const JEXBuffer algorithm = identifier(VALUE_EC_ecdsa_with_SHA256);
  // Declared after the key and the identifier, the threads are joined before these are destroyed.
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        const JEXBuffer signature = signData(pair.getPrivateKey(), algorithm, kMessage);
        EXPECT_TRUE(verifySignature(pair.getPublicKey(), algorithm, kMessage, signature));
      }
    });
  }
}

}  // namespace
}  // namespace jex::test
