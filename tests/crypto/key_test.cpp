/*
 * Sets the library's keys against those of the openssl tool: pairs made on either side are
 * measured, matched, re-encoded and used on the other. The tool and the tests meet in files with
 * fixed names, above all key.pem, key.der and public.der, so commands act on the pair written last
 * and the order of calls matters. expectPair() holds the checks common to generated and foreign
 * pairs. Later tests turn to other spellings of a key, keys that are only carried, and keys whose
 * private half stays outside.
 */
#include "crypto/fixture.h"
#include "jexlyr/crypto/external_key.h"
#include "jexlyr/crypto/key_info.h"

namespace jex::test {
namespace {

using Keys = InWorkspace;
using Algorithm = JEXKRYKey::Algorithm;
using testing::HasSubstr;

template <class Parameters>
Parameters parametersOf(const JEXKRYKeyPair& pair) {
  return decode<Parameters>(KeyInfo::ofPublic(pair.getPublicKey().getKeyBlob()).identifier.parameters);
}

template <class Parameters>
Parameters parameterSet(int number) {
  Parameters set;
  set.set_value(number);
  return set;
}

// another has to be a second pair of the same kind, so that the mismatch at the end comes from the
// key's numbers and not from a different algorithm.
void expectPair(const JEXKRYKeyPair& pair, const JEXKRYKeyPair& another, Algorithm algorithm, unsigned bits) {
  EXPECT_EQ(pair.getPublicKey().getAlgorithm(), algorithm);
  EXPECT_EQ(pair.getPrivateKey().getAlgorithm(), algorithm);
  EXPECT_EQ(getPublicKeySizeInBits(pair.getPublicKey().getKeyBlob()), bits);
  EXPECT_EQ(getKeySizeInBits(pair.getPrivateKey()), bits);
  EXPECT_TRUE(pair.getPrivateKey().getKeyBlob().isSensitive());
  EXPECT_TRUE(checkKeyPair(pair));
  EXPECT_FALSE(checkKeyPair({pair.getPublicKey(), another.getPrivateKey()}));
}

TEST_F(Keys, OpensslFindsGeneratedKeysSoundAndEncodesThemAlike) {
  // Parameters taken from finished pairs feed the overloads that accept a parameter set instead of
  // a size.
  const auto dsa = parametersOf<JEXASNDssParms>(generateKeyPair_DSA(1024));
  const auto dh = parametersOf<JEXASNDHParms>(generateKeyPair_DH(3072));
  const auto ec = parametersOf<JEXASNECParameters>(opensslPair("EC -pkeyopt ec_paramgen_curve:secp256k1"));
  const struct {
    std::function<JEXKRYKeyPair()> generate;
    Algorithm algorithm;
    // What the finished key measures, which may differ from the size asked for: 512 for ECDSA
    // stands for P-521, so 521 is expected. RSA's odd 1023 has to come out unrounded.
    unsigned bits;
    const char* shown;
  } cases[] = {
      {[] { return generateKeyPair_RSA(1023); }, Algorithm::RSA, 1023, "1023 bit, 2 primes"},
      {[] { return generateKeyPair_DSA(1024); }, Algorithm::DSA, 1024, "1024 bit"},
      {[&] { return generateKeyPair_DSA(dsa); }, Algorithm::DSA, 1024, "1024 bit"},
      {[] { return generateKeyPair_DH(2048); }, Algorithm::DH, 2048, "ffdhe2048"},
      {[&] { return generateKeyPair_DH(dh); }, Algorithm::DH, 3072, "ffdhe3072"},
      {[] { return generateKeyPair_ECDSA(256); }, Algorithm::EC, 256, "P-256"},
      {[] { return generateKeyPair_ECDSA(384); }, Algorithm::EC, 384, "P-384"},
      {[] { return generateKeyPair_ECDSA(512); }, Algorithm::EC, 521, "P-521"},
      {[&] { return generateKeyPair_ECDSA(ec); }, Algorithm::EC, 256, "secp256k1"},
  };
  for (const auto& [generate, algorithm, bits, shown] : cases) {
    SCOPED_TRACE(shown);
    const JEXKRYKeyPair pair = generate();
    expectPair(pair, generate(), algorithm, bits);
    // The commands below read key.der, so the pair has to be saved first. Since openssl writes
    // both halves anew from the private key, equal bytes show that it encodes them the same way.
    save(pair);
    EXPECT_THAT(openssl("pkey -in key.der -noout -text"), HasSubstr(shown));
    openssl("pkey -in key.der -noout -check");
    openssl("pkey -in key.der -pubout -outform DER -out their-public.der");
    openssl("pkcs8 -topk8 -nocrypt -in key.der -outform DER -out their-key.der");
    EXPECT_EQ(readBytes("their-public.der"), pair.getPublicKey().getKeyBlob());
    EXPECT_EQ(readBytes("their-key.der"), pair.getPrivateKey().getKeyBlob());
  }
  EXPECT_EQ(parametersOf<JEXASNDssParms>(generateKeyPair_DSA(dsa)).compare(dsa), 0);
}

TEST_F(Keys, ForeignKeysAreMeasuredAndPaired) {
  // RSA-PSS keys count as RSA and DHX keys as DH. Three primes still make one 1024-bit modulus,
  // and Ed448's 456 bits are the 57 bytes of its public key times 8.
  const std::tuple<const char*, Algorithm, unsigned> cases[] = {
      {kRsa1024, Algorithm::RSA, 1024},
      {"RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_primes:3", Algorithm::RSA, 1024},
      {"RSA-PSS -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_pss_keygen_md:sha384", Algorithm::RSA, 1024},
      {"EC -pkeyopt ec_paramgen_curve:P-192", Algorithm::EC, 192},
      {"EC -pkeyopt ec_paramgen_curve:P-224", Algorithm::EC, 224},
      {"EC -pkeyopt ec_paramgen_curve:brainpoolP256r1", Algorithm::EC, 256},
      {"EC -pkeyopt ec_paramgen_curve:brainpoolP384r1", Algorithm::EC, 384},
      {"EC -pkeyopt ec_paramgen_curve:brainpoolP512r1", Algorithm::EC, 512},
      {"DHX -pkeyopt dh_rfc5114:2", Algorithm::DH, 2048},
      {"ED25519", Algorithm::Ed25519, 256},
      {"ED448", Algorithm::Ed448, 456},
      {"X25519", Algorithm::X25519, 256},
      {"X448", Algorithm::X448, 448},
  };
  for (const auto& [options, algorithm, bits] : cases) {
    SCOPED_TRACE(options);
    // The two calls may run in either order and share their file names, but each has read its pair
    // back before it returns, so the second cannot disturb the first.
    expectPair(opensslPair(options), opensslPair(options), algorithm, bits);
  }
}

TEST_F(Keys, DilithiumAndKyberKeysAreSeedsUnderTheirStandardIdentifiers) {
  const auto dilithium = [](int set) {
    return generateKeyPair_Dilithium(parameterSet<JEXASNDilithiumParms>(set));
  };
  const auto kyber = [](int set) { return generateKeyPair_Kyber(parameterSet<JEXASNKyberParms>(set)); };
  // Measured by the encoded public key: 1952 bytes times 8 is 15616 bits, and 1184 times 8 is
  // 9472.
  expectPair(dilithium(0), dilithium(0), Algorithm::Dilithium, 15616);
  expectPair(kyber(0), kyber(0), Algorithm::Kyber, 9472);

  const auto expectStart = [](const JEXKRYKey& key, const char* start) {
    EXPECT_THAT(JEXUtility::binaryToHexString(key.getKeyBlob()), testing::StartsWith(start));
  };
  expectStart(dilithium(0).getPrivateKey(), "3034020100300b060960864801650304031204228020");
  expectStart(dilithium(0).getPublicKey(), "308207b2300b0609608648016503040312038207a100");
  expectStart(kyber(0).getPrivateKey(), "3054020100300b060960864801650304040204428040");
  expectStart(kyber(0).getPublicKey(), "308204b2300b0609608648016503040402038204a100");

  EXPECT_EQ(errorOf([&] { dilithium(1); }), CryptoError::InvalidParameters);
  EXPECT_EQ(errorOf([&] { kyber(1); }), CryptoError::InvalidParameters);
}

TEST_F(Keys, SizesAndParametersThatCannotBeServedAreRefused) {
  auto weak = parametersOf<JEXASNDssParms>(generateKeyPair_DSA(1024));
  // With a generator of 1 each power is 1 too, so every private key would share the public key 1.
  weak.g.set_value(1);
  const std::function<void()> cases[] = {
      [] { generateKeyPair_RSA(511); },     [] { generateKeyPair_DSA(512); },
      [] { generateKeyPair_DSA(1000000); }, [] { generateKeyPair_DH(5); },
      [] { generateKeyPair_ECDSA(521); },   [] { generateKeyPair_ECDSA(0); },
      [&] { generateKeyPair_DSA(weak); },
  };
  for (const auto& generate : cases)
    EXPECT_EQ(errorOf(generate), CryptoError::InvalidParameters) << &generate - cases;
}

TEST_F(Keys, ThePairCheckNoticesAChangeInAnyNumberOfThePrivateKey) {
  for (const char* algorithm : {kRsa1024, kP256}) {
    const JEXKRYKeyPair pair = opensslPair(algorithm);
    const JEXBuffer& der = pair.getPrivateKey().getKeyBlob();
    // The members are views into der's own memory, which the pointer arithmetic below relies on;
    // pair keeps that memory alive.
    JEXASNCBuffer numbers = membersOf(KeyInfo::ofPrivate(der).key);
    numbers.take();  // version
    while (!numbers.at_end()) {
      // The offset of the member's last content byte within the whole DER. Changing that byte
      // leaves tags and lengths intact, so the altered key still parses and the refusal has to
      // come from the check itself.
      const size_t last = &numbers.take().contents.back() - der.data();
      EXPECT_FALSE(
          checkKeyPair({pair.getPublicKey(), JEXKRYKey::fromPrivateKeyInfo(withByteChanged(der, last))}))
          << algorithm << ", byte " << last;
    }
  }
}

TEST_F(Keys, ThePairCheckDoesNotDependOnHowAPointIsWritten) {
  opensslPair(kP256);
  openssl("ec -in key.pem -pubout -conv_form compressed -outform DER -out public.der");
  // The private key is rewritten without its public point, so the check has to derive the point
  // and compare it with a compressed one.
  openssl("ec -in key.pem -no_public | openssl pkcs8 -topk8 -nocrypt -outform DER -out key.der");
  EXPECT_TRUE(checkKeyPair({JEXKRYKey::fromPublicKeyInfo(readBytes("public.der")),
                            JEXKRYKey::fromPrivateKeyInfo(readBytes("key.der"))}));
}

TEST_F(Keys, APublicKeyIsTheSameKeyAndHashesAlikeHoweverItIsWritten) {
  /// Of the latest key.
  const auto written = [](const std::string& options) {
    openssl("pkey -in key.pem -pubout -outform DER -out written.der " + options);
    return readBytes("written.der");
  };
  const auto newKey = [](const char* algorithm) {
    return opensslPair(algorithm).getPublicKey().getKeyBlob();
  };
  const JEXBuffer rsa = newKey(kRsa1024);
  const JEXBuffer withoutNull = encodePublicKeyInfo(Algorithm::RSA, {}, KeyInfo::ofPublic(rsa).key);
  const JEXBuffer otherRsa = newKey(kRsa1024);
  const JEXBuffer otherEc = newKey(kP256);
  // Has to be the last pair made: written() re-encodes whatever key.pem holds, so a later pair
  // would change what it returns.
  const JEXKRYKeyPair pair = opensslPair(kP256);
  const JEXBuffer named = pair.getPublicKey().getKeyBlob();
  // Ends with the 33 bytes of the point: 02 or 03 for the parity of y, then 32 bytes of x.
  // Flipping the low bit at size() - 33 turns 02 into 03 or back, which gives the same x with the
  // other y.
  const JEXBuffer compressed = written("-ec_conv_form compressed");
  const JEXBuffer spelt = written("-ec_param_enc explicit");
  JEXBuffer otherCurve = spelt;
  const JEXBuffer order = hex("bce6faada7179e84f3b9cac2fc632551");  // The end of P-256's.
  const auto end = std::ranges::search(otherCurve, order).end();
  ASSERT_NE(end, otherCurve.end());
  // Flips the last bit of the order, so 0x51 becomes 0x50 while the lengths, the curve equation
  // and the point stay as they were.
  end[-1] ^= 1;

  const struct {
    const char* what;
    const JEXBuffer& reference;
    JEXBuffer key;
    bool same;
  } cases[] = {
      {"RSA without NULL parameters", rsa, withoutNull, true},
      {"compressed", named, compressed, true},
      {"spelt out", named, spelt, true},
      {"spelt out and compressed", named, written("-ec_param_enc explicit -ec_conv_form compressed"), true},
      {"the other point with the same x", named, withByteChanged(compressed, compressed.size() - 33), false},
      {"spelt out, with another order", named, otherCurve, false},
      {"another key", named, otherEc, false},
      {"another RSA key", rsa, otherRsa, false},
  };
  for (const auto& [what, reference, key, same] : cases) {
    EXPECT_EQ(isSamePublicKey(reference, key), same) << what;
    EXPECT_EQ(isSamePublicKey(key, reference), same) << what;
    // Equal keys must hash alike; nothing is asked of the hashes of different ones.
    if (same) {
      EXPECT_EQ(hashOfPublicKey(reference), hashOfPublicKey(key)) << what;
    }
  }

  // So a certificate that spells the curve out still finds its key.
  const JEXKRYKey spelled = JEXKRYKey::fromPublicKeyInfo(spelt);
  EXPECT_TRUE(checkKeyPair({spelled, pair.getPrivateKey()}));
  EXPECT_EQ(getPairFingerprint(spelled), getPairFingerprint(pair.getPrivateKey()));
}

TEST_F(Keys, KeysThatCannotBeUsedAreStillCarried) {
  const JEXKRYKeyPair specified = opensslPair(std::string(kP256) + " -pkeyopt ec_param_enc:explicit");
  EXPECT_EQ(getKeySizeInBits(specified.getPublicKey()), 256U);
  // Such a key cannot sign here, but it is still its public key's, whether that spells the curve out or not,
  // and no other's.
  openssl("pkey -in key.pem -pubout -outform DER -out named.der -ec_param_enc named_curve");
  const JEXKRYKey named = JEXKRYKey::fromPublicKeyInfo(readBytes("named.der"));
  // If the bytes were equal, the checks below would say nothing about comparing two spellings.
  ASSERT_NE(named.getKeyBlob(), specified.getPublicKey().getKeyBlob());
  EXPECT_TRUE(checkKeyPair(specified));
  EXPECT_TRUE(checkKeyPair({named, specified.getPrivateKey()}));
  EXPECT_FALSE(checkKeyPair({opensslPair(kP256).getPublicKey(), specified.getPrivateKey()}));

  const JEXBuffer unknown = hex("300a300406022a0303020001");
  const JEXKRYKey key = JEXKRYKey::fromPublicKeyInfo(unknown);
  EXPECT_EQ(key.getKeyBlob(), unknown);
  // Zero is the answer for a size that cannot be told, be it of an unrecognised algorithm or of an
  // empty key; neither throws.
  EXPECT_EQ(getKeySizeInBits(key), 0U);
  EXPECT_EQ(getKeySizeInBits(JEXKRYKey()), 0U);
  EXPECT_FALSE(checkKeyPair({}));
  EXPECT_THROW(JEXKRYKey::fromPrivateKeyInfo(unknown), JEXASNException);
}

TEST_F(Keys, TheKeyIdentifierIsOpenssls) {
  opensslPair(kP256);
  openssl(
      "req -x509 -key key.pem -subj /CN=test -addext subjectKeyIdentifier=hash -outform DER -out cert.der");
  const auto certificate = decode<JEXASNx509Certificate>(readBytes("cert.der"));
  const JEXBuffer ours = JEXUtility::generateObjectId(certificate.tbsCertificate.subjectPublicKeyInfo);
  EXPECT_THAT(JEXUtility::binaryToHexString(readBytes("cert.der")),
              HasSubstr("0603551d0e04160414" + JEXUtility::binaryToHexString(ours)));
}

TEST_F(Keys, RsaEncryptionPassesBothWaysWithOpenssl) {
  const JEXKRYKeyPair pair = opensslPair(kRsa1024);
  writeBytes("ours", encryptData_RSAPKCS(pair.getPublicKey(), asBytes("secret")));
  EXPECT_EQ(openssl("pkeyutl -decrypt -inkey key.pem -in ours"), "secret");

  writeText("plain", "another");
  openssl("pkeyutl -encrypt -inkey key.pem -in plain -out theirs");
  const JEXBuffer plain = decryptData_RSAPKCS(pair.getPrivateKey(), readBytes("theirs"));
  EXPECT_EQ(asText(plain), "another");
  EXPECT_TRUE(plain.isSensitive());

  // A 1024-bit modulus has 128 bytes and PKCS #1 v1.5 padding takes at least 11, which leaves 117
  // for the message; 118 is one too many.
  EXPECT_EQ(errorOf([&] { encryptData_RSAPKCS(pair.getPublicKey(), JEXBuffer(118)); }),
            CryptoError::Encryption);
}

/// A key that only the openssl tool can use, as only a token can use its own.
class ToolKey : public ExternalKey {
 public:
  explicit ToolKey(JEXKRYKey publicKey) : publicKey_(std::move(publicKey)) {}

  JEXKRYKey publicKey() const override { return publicKey_; }
  JEXBuffer decrypt(ByteView ciphertext) const override { return apply("-decrypt", ciphertext); }

  // openssl returns an ECDSA signature as a DER SEQUENCE of two INTEGERs, and this hands back the
  // bare numbers one after the other in equal widths; an RSA signature passes unchanged.
  JEXBuffer sign(const SignatureMethod& method, ByteView input) const override {
    JEXBuffer signature = apply("-sign", input);
    if (method.keyAlgorithm == Algorithm::RSA) return signature;
    JEXBuffer halves;
    for (JEXASNCBuffer numbers = membersOf(signature); !numbers.at_end();) {
      const ByteView number = numbers.take_contents(AsnTag::Integer);
      // Pads each number at the front to 33 bytes, the longest a P-256 INTEGER gets with its sign
      // byte. A first number of 32 bytes makes the size 0 + 33 - 32 = 1, and 33 after the append;
      // the second ends at 66.
      halves.resize(halves.size() + 33 - number.size());
      halves.append(number);
    }
    return halves;
  }

 private:
  // Works with whatever key.pem holds at the time, not with publicKey_, so the object acts for its
  // public key only until another pair is generated.
  static JEXBuffer apply(const std::string& operation, ByteView input) {
    writeBytes("input", input);
    openssl("pkeyutl " + operation + " -inkey key.pem -in input -out output");
    return readBytes("output");
  }

  JEXKRYKey publicKey_;
};

TEST_F(Keys, AnExternalKeyWorksButCannotBeRead) {
  for (const auto& [algorithm, oid] :
       {std::pair(kP256, VALUE_EC_ecdsa_with_SHA256), std::pair(kRsa1024, VALUE_SHA1WithRSASignature)}) {
    const JEXKRYKey stranger = opensslPair(algorithm).getPublicKey();
    // Generated after stranger, so key.pem now holds the private half of open.
    const JEXKRYKey open = opensslPair(algorithm).getPublicKey();
    const JEXKRYKey key(std::make_shared<ToolKey>(open));
    const ByteView message = asBytes("message");

    EXPECT_TRUE(verifySignature(open, identifier(oid), message, signData(key, identifier(oid), message)));
    EXPECT_TRUE(checkKeyPair({open, key}));
    // This key reports stranger's public key but works with open's private one. Matching public
    // keys are therefore not enough to pass; the check has to put the key to use.
    EXPECT_FALSE(checkKeyPair({stranger, JEXKRYKey(std::make_shared<ToolKey>(stranger))}));
    EXPECT_EQ(getKeySizeInBits(key), getKeySizeInBits(open));
    EXPECT_EQ(errorOf([&] { key.getKeyBlob(); }), CryptoError::KeyNotExtractable);
    if (key.getAlgorithm() == Algorithm::RSA) {
      EXPECT_EQ(asText(decryptData_RSAPKCS(key, encryptData_RSAPKCS(open, message))), "message");
    }
  }
}

}  // namespace
}  // namespace jex::test
