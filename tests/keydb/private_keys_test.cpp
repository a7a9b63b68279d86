/*
 * Checks the encryption of private keys against the openssl tool in both directions, and then the
 * bounds of a validity period. A key that openssl encrypted is decrypted here, encrypted again for
 * several keystore types and handed back to openssl, which must recover the same PEM text.
 */
#include "keydb/private_keys.h"

#include "asn1/utility.h"
#include "support/library.h"

namespace jex::test {
namespace {

using PrivateKeys = WithLibrary;

TEST_F(PrivateKeys, AreEncryptedForOpensslByTheSchemeOfTheKeystoreType) {
  openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out key.pem");
  openssl("pkcs8 -topk8 -in key.pem -passout pass:theirs -outform DER -out theirs.der");
  const auto theirs = decode<JEXASNEncryptedPrivateKeyInfo>(readBytes("theirs.der"));
  JEXASNPrivateKeyInfo key;
  EXPECT_EQ(errorOf([&] { KMLYR_GetPrivateKeyInfo(theirs, asBytes("wrong"), key); }),
            AsnStatus::InvalidPassword);
  KMLYR_GetPrivateKeyInfo(theirs, asBytes("theirs"), key);

  // Types 7, 8 and 9 get PBES2. The values on either side, 6 and 10, as well as 0 and -1, fall
  // back to the older triple DES scheme rather than fail.
  for (const int type : {-1, 0, 5, 6, 7, 8, 9, 10}) {
    JEXASNEncryptedPrivateKeyInfo ours;
    KMLYR_GetEncryptedPrivateKeyInfo(key, asBytes("ours"), ours, type);
    writeBytes("ours.der", ours.get_encoding());
    EXPECT_THAT(openssl("asn1parse -inform DER -in ours.der"),
                testing::HasSubstr(type >= 7 && type <= 9 ? ":PBES2" : ":pbeWithSHA1And3-KeyTripleDES-CBC"))
        << type;
    EXPECT_EQ(openssl("pkcs8 -inform DER -in ours.der -passin pass:ours"), readText("key.pem")) << type;
  }
}

TEST(Validity, IncludesBothItsEnds) {
  // Offsets in seconds from now. With 0 and 0 the period is the single present second, which still
  // counts as within.
  const struct {
    int from;
    int to;
    bool within;
  } cases[] = {{0, 0, true}, {-9, 9, true}, {1, 9, false}, {-9, -1, false}};
  for (const auto& [from, to, within] : cases) {
    time_t now = 0;
    bool answer = false;
    do {  // Until the clock stands still for one try.
      now = time(nullptr);
      JEXASNValidity validity;
      check(validity.notBefore.set_value(JEXVariantTime(now + from)));
      check(validity.notAfter.set_value(JEXVariantTime(now + to)));
      answer = KMLYR_Within(validity);
    } while (time(nullptr) != now);
    EXPECT_EQ(answer, within) << from << " to " << to;
  }
}

}  // namespace
}  // namespace jex::test
