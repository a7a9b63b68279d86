/*
 * Passes one EC private key back and forth between the library's password encryption and openssl,
 * and compares what comes out byte for byte. The fixture generates the key and leaves key.pem
 * behind, from which byOpenssl() encrypts; openedByOpenssl() goes the other way. Calls that pass
 * the factory named fips show which schemes are then refused, next to the same calls without it.
 * Hand-built DER covers derivations with known results and parameters that must be turned down.
 */
#include "asn1/writer.h"
#include "crypto/fixture.h"

namespace jex::test {
namespace {

// Naming a provider stops libcrypto from loading the default one by itself, so both are given:
// legacy for such ciphers as RC2 and single DES, default for the rest.
const std::string kLegacy = " -provider default -provider legacy";
const ByteView kPassword = asBytes("secret");

class PasswordEncryption : public InWorkspace {
 protected:
  JEXBuffer byOpenssl(const std::string& options, const std::string& password = "secret") {
    openssl("pkcs8 -topk8 -in key.pem -outform DER -out theirs.p8 -passout pass:" + password + " " + options +
            kLegacy);
    return readBytes("theirs.p8");
  }

  JEXBuffer openedByOpenssl(ByteView encrypted, const std::string& password) {
    writeBytes("ours.p8", encrypted);
    // Decrypts and then writes the key anew without encryption, so that the result can be compared
    // with key byte for byte.
    openssl("pkcs8 -inform DER -in ours.p8 -out opened.pem -passin pass:" + password);
    openssl("pkcs8 -topk8 -nocrypt -in opened.pem -outform DER -out opened.der");
    return readBytes("opened.der");
  }

  // Leaves key.pem in place, which byOpenssl() needs; a test that generated another pair would
  // change what that encrypts.
  const JEXBuffer key = opensslPair(kP256).getPrivateKey().getKeyBlob();
  const JEXKRYCompositeAlgorithmFactory fips = factoryWith(JEXKRYAttachInfo::NOX(true));
};

TEST_F(PasswordEncryption, OurSchemesPassBothWaysWithOpenssl) {
  const std::tuple<Type, const char*, const char*> cases[] = {
      {Type::PBES2, "-v2 aes-256-cbc", "PBES2.*PBKDF2.*hmacWithSHA256.*aes-256-cbc"},
      {Type::PBE_SHA1_3DES_CBC, "-v1 PBE-SHA1-3DES", "pbeWithSHA1And3-KeyTripleDES-CBC"},
  };
  for (const auto& [scheme, options, shown] : cases) {
    // The PKCS #12 scheme behind PBE_SHA1_3DES_CBC turns the password into UTF-16, where ä takes
    // one unit and 🔑 two, so the last password covers both lengths.
    for (const std::string password : {"secret", "", "pässwörd€🔑"}) {
      SCOPED_TRACE(options + (" with " + password));
      JEXASNEncryptedPrivateKeyInfo ours;
      getEncryptedPrivateKeyInfo(scheme, decode<JEXASNPrivateKeyInfo>(key), asBytes(password), ours, &fips);
      EXPECT_EQ(openedByOpenssl(ours.get_encoding(), password), key);
      // Reads the ours.p8 that openedByOpenssl() has just written, so it has to follow that call.
      EXPECT_THAT(openssl("asn1parse -inform DER -in ours.p8"), testing::ContainsRegex(shown));

      JEXASNPrivateKeyInfo theirs;
      getPrivateKeyInfo(decode<JEXASNEncryptedPrivateKeyInfo>(byOpenssl(options, password)),
                        asBytes(password), theirs, &fips);
      EXPECT_EQ(JEXBuffer(theirs.get_encoding()), key);
    }
    EXPECT_NE(encryptPrivateKey(scheme, key, kPassword), encryptPrivateKey(scheme, key, kPassword));
  }
}

TEST_F(PasswordEncryption, ReadsEverySchemeOfOpensslButInFipsModeNotTheBrokenOnes) {
  // The flag tells whether the scheme may still be read through fips; without that factory each of
  // them opens.
  const std::pair<const char*, bool> cases[] = {
      {"-v2 aes-128-cbc -v2prf hmacWithSHA1", true},
      {"-v2 aes-192-cbc -v2prf hmacWithSHA512", true},
      {"-v2 des3", true},
      {"-v2 camellia-256-cbc", true},
      {"-scrypt", true},
      {"-v1 PBE-SHA1-2DES", true},
      {"-v1 PBE-SHA1-RC4-128", true},
      {"-v2 aes-128-cbc -v2prf hmacWithMD5", false},
      {"-v2 des-cbc", false},
      {"-v2 rc2-cbc", false},
      {"-v2 rc2-40-cbc", false},
      {"-v1 PBE-MD5-DES", false},
      {"-v1 PBE-SHA1-DES", false},
      {"-v1 PBE-SHA1-RC2-64", false},
      {"-v1 PBE-SHA1-RC2-40", false},
      {"-v1 PBE-SHA1-RC2-128", false},
  };
  for (const auto& [options, allowed] : cases) {
    SCOPED_TRACE(options);
    const JEXBuffer theirs = byOpenssl(options);
    const JEXBuffer opened = decryptPrivateKey(theirs, kPassword);
    EXPECT_EQ(opened, key);
    EXPECT_TRUE(opened.isSensitive());
    EXPECT_EQ(errorOf([&] { decryptPrivateKey(theirs, asBytes("wrong")); }), AsnStatus::InvalidPassword);
    EXPECT_EQ(errorOf([&] { decryptPrivateKey(theirs, kPassword, &fips); }),
              allowed ? ErrorNumber(0) : CryptoError::UnsupportedAlgorithm);
  }
}

TEST_F(PasswordEncryption, ReadsWhatOnlyNssAndGnutlsWrite) {
  const auto publicKey = JEXKRYKey::fromPublicKeyInfo(readBytes(dataFile("crypto/public.der")));
  const std::pair<std::string, const char*> cases[] = {
      {"md2_des.p8", "secret"}, {"md2_des_bmp.p8", "secret"}, {"no_password.p8", ""}};
  for (const auto& [file, password] : cases) {
    const JEXBuffer opened = decryptPrivateKey(readBytes(dataFile("crypto/" + file)), asBytes(password));
    EXPECT_TRUE(checkKeyPair({publicKey, JEXKRYKey::fromPrivateKeyInfo(opened)})) << file;
  }
}

// The PBKDF1 vectors of OpenSSL's evpkdf_pbkdf1.txt. Their halves are the DES key and the IV (RFC 8018, 6.1).
TEST_F(PasswordEncryption, Md2WithDesDerivesThePublishedKeys) {
  const struct {
    const char *password, *salt;
    int iterations;
    std::string derived;
  } vectors[] = {{"password", "saltsalt", 1, "2C5B89E0721E886823187BFC04717AAA"},
                 {"password", "saltsalt", 4096, "9401294CAA34A8C6ED516D624493BA27"},
                 {"passwordPASSWORDpassword", "saltSALT", 65537, "3695DCD1918FBE0AAE687BBB1EEE3496"},
                 {"", "saltsalt", 1, "8ECD1C4C1D57C415295784CCD4686905"}};
  writeBytes("clear", key);
  for (const auto& each : vectors) {
    // The 32 hex digits split in the middle: for the first vector the key is 2C5DAEBD49984F34 and
    // the IV 642ACC09BAD696D7. openssl encrypts with them directly, so only the library derives
    // anything from the password.
    openssl("enc -des-cbc -in clear -out encrypted -K " + each.derived.substr(0, 16) + " -iv " +
            each.derived.substr(16) + kLegacy);
    JEXBuffer encrypted;
    DerWriter writer(encrypted);
    // Wraps the ciphertext as an EncryptedPrivateKeyInfo that states salt and iteration count,
    // from which decryptPrivateKey() has to arrive at the same key and IV.
    writer.nest(AsnTag::Sequence, [&] {
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_oid(VALUE_PBE_MD2_DES_CBC);
        writer.nest(AsnTag::Sequence, [&] {
          writer.add(AsnTag::OctetString, asBytes(each.salt));
          writer.add_integer(each.iterations);
        });
      });
      writer.add(AsnTag::OctetString, readBytes("encrypted"));
    });
    EXPECT_EQ(decryptPrivateKey(encrypted, asBytes(each.password)), key) << each.derived;
  }
}

TEST_F(PasswordEncryption, WritesMd2WithDesExceptInFipsMode) {
  const JEXBuffer ours = encryptPrivateKey(Type::PBE_MD2_DES_CBC, key, kPassword);
  EXPECT_TRUE(decode<JEXASNEncryptedPrivateKeyInfo>(ours).encryptionAlgorithm.algorithm ==
              VALUE_PBE_MD2_DES_CBC);
  EXPECT_EQ(decryptPrivateKey(ours, kPassword), key);
  EXPECT_EQ(errorOf([&] { decryptPrivateKey(ours, kPassword, &fips); }), CryptoError::UnsupportedAlgorithm);
  EXPECT_EQ(errorOf([&] { encryptPrivateKey(Type::PBE_MD2_DES_CBC, key, kPassword, &fips); }),
            CryptoError::UnsupportedAlgorithm);
}

TEST_F(PasswordEncryption, AWrongPasswordIsNoticedEvenWhenThePaddingFits) {
  const JEXBuffer theirs = byOpenssl("-v2 aes-256-cbc -noiter");
  // A wrong key yields valid CBC padding about once in 256 tries, so 2000 guesses should meet some
  // 8 such cases, and the error has to be the same there. No number equals the real password, and
  // -noiter keeps each derivation short.
  for (int guess = 0; guess < 2000; ++guess) {
    ASSERT_EQ(errorOf([&] { decryptPrivateKey(theirs, asBytes(std::to_string(guess))); }),
              AsnStatus::InvalidPassword);
  }
}

TEST_F(PasswordEncryption, RefusesUnboundedWorkAndUnknownSchemes) {
  // Encodes an AlgorithmIdentifier whose parameters are a salt and then the counts in turn, a
  // shape that fits the older PBE schemes, PBKDF2 and scrypt alike.
  const auto algorithm = [](const Oid& oid, std::initializer_list<int64_t> counts) {
    JEXBuffer der;
    DerWriter writer(der);
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(oid);
      writer.nest(AsnTag::Sequence, [&] {
        writer.add(AsnTag::OctetString, asBytes("somesalt"));
        for (const int64_t count : counts) writer.add_integer(count);
      });
    });
    return der;
  };
  const auto pbes2 = [](ByteView derivation) {
    JEXBuffer der;
    DerWriter writer(der);
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(VALUE_PBES2);
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_encoded(derivation);
        // identifier() writes NULL where AES-CBC expects its IV. Derivations with unacceptable
        // counts still give InvalidParameters, so they are judged before the cipher is.
        writer.add_encoded(identifier(VALUE_AES256_CBC));
      });
    });
    return der;
  };
  // Its counts in the cases are cost 16384, block size 8 and parallelism 1000: one lane takes 128
  // * 8 * 16384 bytes, or 16 MiB, and the work is a thousand times that.
  const Oid scrypt{1, 3, 6, 1, 4, 1, 11591, 4, 11};
  const std::pair<JEXBuffer, CryptoError> cases[] = {
      {algorithm(VALUE_PBE_SHA1_3DES_CBC, {10'000'001}), CryptoError::InvalidParameters},
      {algorithm(VALUE_PBE_MD2_DES_CBC, {-1}), CryptoError::InvalidParameters},
      {algorithm(VALUE_PBE_MD2_DES_CBC, {0}), CryptoError::InvalidParameters},
      {pbes2(algorithm(VALUE_PBKDF2, {10'000'001})), CryptoError::InvalidParameters},
      {pbes2(algorithm(scrypt, {16384, 8, 1000})), CryptoError::InvalidParameters},
      {pbes2(algorithm(VALUE_MGF1, {1})), CryptoError::UnsupportedAlgorithm},
      {pbes2(algorithm(VALUE_PBKDF2, {1})), CryptoError::UnsupportedAlgorithm},  // It has no IV.
      {algorithm(VALUE_PBKDF2, {1}), CryptoError::UnsupportedAlgorithm},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { decryptData(c.first, JEXBuffer(16), kPassword); }), c.second) << &c - cases;
  }
}

TEST_F(PasswordEncryption, APasswordKeyWritesStandardKeysWithOneSaltAndReadsAnyOthers) {
  const PasswordKey passwordKey(kPassword, 1000);
  const JEXBuffer ours = passwordKey.encryptPrivateKey(key);
  EXPECT_EQ(openedByOpenssl(ours, "secret"), key);
  // The salt is shared, so something else has to be chosen afresh for each encryption, or equal
  // keys would show as equal ciphertexts.
  EXPECT_NE(passwordKey.encryptPrivateKey(key), ours);

  // Made from the same password, salt and count, so it has to derive what passwordKey did, subkeys
  // included; the label keeps subkeys apart.
  const PasswordKey reopened(kPassword, passwordKey.salt(), 1000);
  EXPECT_TRUE(reopened.isSchemeOf(ours));
  EXPECT_EQ(reopened.decryptPrivateKey(ours), key);
  EXPECT_EQ(reopened.subkey("rows"), passwordKey.subkey("rows"));
  EXPECT_NE(reopened.subkey("rows"), reopened.subkey("other"));

  // The count matches but openssl picks its own salt, so the key derived beforehand does not fit
  // and the password has to be used again.
  const JEXBuffer theirs = byOpenssl("-v2 aes-256-cbc -iter 1000");
  EXPECT_FALSE(reopened.isSchemeOf(theirs));
  EXPECT_EQ(reopened.decryptPrivateKey(theirs), key);

  const PasswordKey wrong(asBytes("wrong"), passwordKey.salt(), 1000);
  EXPECT_EQ(errorOf([&] { wrong.decryptPrivateKey(ours); }), AsnStatus::InvalidPassword);
}

}  // namespace
}  // namespace jex::test
