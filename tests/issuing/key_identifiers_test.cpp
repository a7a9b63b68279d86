#include "issuing/key_identifiers.h"

#include "asn1/utility.h"
#include "support/library.h"
#include "support/pki.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

using JEXASNOID::VALUE_AuthorityKeyIdentifier;
using JEXASNOID::VALUE_SubjectKeyIdentifier;
using JEXASNUtility::getDEREncoding;
using JEXASNUtility::getExtension;

using KeyIdentifiers = InWorkspace;

JEXASNx509Certificate decoded(const TestCert& certificate) {
  return decode<JEXASNx509Certificate>(certificate.der);
}

JEXASNx509Extensions listOf(const char* hex) {
  return decode<JEXASNx509Extensions>(JEXUtility::hexStringToBinary(hex));
}

TEST_F(KeyIdentifiers, AreThoseThatLibcryptoWrites) {
  const TestCert ca = TestCert::selfSigned(caSpec("CA"));
  const JEXASNx509Certificate leaf = decoded(ca.issue(leafSpec("Leaf")));
  const JEXASNx509Extensions& expected = *leaf.tbsCertificate.extensions;

  JEXASNx509Extensions extensions;
  setAkid(decoded(ca), extensions);
  setSkid(leaf.tbsCertificate.subjectPublicKeyInfo, extensions, false);

  ASSERT_EQ(extensions.size(), 2u);
  EXPECT_EQ(getDEREncoding(extensions[0]),
            getDEREncoding(*getExtension(expected, VALUE_AuthorityKeyIdentifier)));
  EXPECT_EQ(getDEREncoding(extensions[1]),
            getDEREncoding(*getExtension(expected, VALUE_SubjectKeyIdentifier)));
}

TEST_F(KeyIdentifiers, ACallersOwnAreKeptOrChangedInPlace) {
  // A subject key identifier AB, and an authority's of CD with an issuer and a serial number; both critical.
  JEXASNx509Extensions extensions = listOf(
      "3028"
      "300d0603551d0e0101ff04030401ab"
      "30170603551d230101ff040d300b8001cda103820161820107");
  const JEXASNx509Certificate certificate = decoded(TestCert::selfSigned(caSpec("CA")));
  const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;

  JEXASNOctetString identifier;
  setSkid(tbs.subjectPublicKeyInfo, extensions, false);
  getSkid(extensions, identifier);
  setAkid(identifier, extensions);
  EXPECT_EQ(JEXUtility::binaryToHexString(getDEREncoding(extensions)),
            "3025"
            "300d0603551d0e0101ff04030401ab"
            "30140603551d23040d300b8001aba103820161820107");

  setSkid(tbs.subjectPublicKeyInfo, extensions, true);
  EXPECT_EQ(getDEREncoding(extensions[0]),
            getDEREncoding(*getExtension(*tbs.extensions, VALUE_SubjectKeyIdentifier)));
}

TEST_F(KeyIdentifiers, AnIssuerWithoutAReadableOneAddsNothing) {
  const struct {
    const char* lines;
    const char* traced;
  } cases[] = {
      {"", "no issuer extensions"},
      {"basicConstraints=CA:TRUE\n", "no SKID found"},
      {"2.5.29.14=DER:0500\n", nullptr},
  };
  for (const auto& [lines, traced] : cases) {
    const JEXASNx509Certificate issuer =
        decoded(TestCert::selfSigned({.commonName = "CA", .extensions = lines}));
    std::filesystem::remove("trace");
    ASSERT_OK(JEXKM_StartTrace(nullptr, "trace", JEXKM_TRACE_LEVEL_ALL, 0));
    JEXASNx509Extensions extensions;
    setAkid(issuer, extensions);
    JEXKM_StopTrace();
    EXPECT_EQ(extensions.size(), 0u) << lines;
    const std::string trace = readText("trace");
    if (traced) {
      EXPECT_THAT(trace, testing::HasSubstr(traced)) << lines;
    } else {
      EXPECT_THAT(trace, testing::Not(testing::ContainsRegex("no issuer extensions|no SKID found"))) << lines;
    }
  }
  JEXASNOctetString identifier;
  EXPECT_EQ(errorOf([&] { getSkid({}, identifier); }), GeneralError::Unusable);
}

}  // namespace
}  // namespace jex::test
