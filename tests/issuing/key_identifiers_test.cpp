/*
 * Checks how subject and authority key identifiers get into a list of extensions, against
 * certificates made by libcrypto and against lists spelt out in hexadecimal. Where one list holds
 * both, setSkid comes first, getSkid reads its identifier back, and setAkid writes that into the
 * authority's extension. Extensions that a caller has already given are changed in place, so whole
 * encodings are compared and not single fields. An issuer without a usable identifier adds
 * nothing, and the trace file tells the causes apart.
 */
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
  // New extensions are appended, so the order of these two calls decides which index holds which
  // extension below.
  setAkid(decoded(ca), extensions);
  setSkid(leaf.tbsCertificate.subjectPublicKeyInfo, extensions, false);

  ASSERT_EQ(extensions.size(), 2u);
  EXPECT_EQ(getDEREncoding(extensions[0]),
            getDEREncoding(*getExtension(expected, VALUE_AuthorityKeyIdentifier)));
  EXPECT_EQ(getDEREncoding(extensions[1]),
            getDEREncoding(*getExtension(expected, VALUE_SubjectKeyIdentifier)));
}

TEST_F(KeyIdentifiers, ACallersOwnAreKeptOrChangedInPlace) {
  // A subject key identifier AB, and an authority's of CD with the issuer CN=a (in UTF8String) and the
  // serial number 7; both critical.
  const char* const given =
      "3035"
      "300d0603551d0e0101ff04030401ab"
      "30240603551d230101ff041a3018"
      "8001cd"
      "a110a40e300c310a300806035504030c0161"
      "820107";
  const char* const naming =
      "3032"
      "300d0603551d0e0101ff04030401ab"
      "30210603551d23041a3018"
      "8001ab"
      "a110a40e300c310a300806035504030c0161"
      "820107";
  const char* const notNaming =
      "301d"
      "300d0603551d0e0101ff04030401ab"
      "300c0603551d23040530038001ab";
  // The authority's CD becomes AB in all three cases, taken from the subject key identifier, and
  // the extension is no longer critical. Issuer name and serial number stay if both fit the
  // signer: CN=A matches the given CN=a, as case does not count, but serial number 8 or CN=b
  // removes them.
  const struct {
    const char* issuer;
    const char* serial;
    const char* expected;
  } signers[] = {
      {"CN=A", "020107", naming},
      {"CN=a", "020108", notNaming},
      {"CN=b", "020107", notNaming},
  };
  const JEXASNx509Certificate certificate = decoded(TestCert::selfSigned(caSpec("CA")));
  const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;

  for (const auto& [issuer, serial, expected] : signers) {
    JEXASNx509Extensions extensions = listOf(given);
    JEXASNx500Name issuerName;
    check(issuerName.setRFC2253String(issuer));
    const auto serialNumber = decode<JEXASNInteger>(JEXUtility::hexStringToBinary(serial));
    JEXASNOctetString identifier;
    // With false the caller's own AB is left alone. The call with true further down replaces it by
    // the identifier computed from the key.
    setSkid(tbs.subjectPublicKeyInfo, extensions, false);
    getSkid(extensions, identifier);
    setAkid(identifier, {issuerName, serialNumber}, extensions);
    EXPECT_EQ(JEXUtility::binaryToHexString(getDEREncoding(extensions)), expected) << issuer << " " << serial;

    setSkid(tbs.subjectPublicKeyInfo, extensions, true);
    EXPECT_EQ(getDEREncoding(extensions[0]),
              getDEREncoding(*getExtension(*tbs.extensions, VALUE_SubjectKeyIdentifier)));
  }
}

TEST_F(KeyIdentifiers, AnIssuerWithoutAReadableOneAddsNothing) {
  const struct {
    const char* lines;
    // Null stands for an identifier that is present but cannot be read, in which case neither
    // message may appear in the trace.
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
