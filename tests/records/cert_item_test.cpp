/*
 * Compares the C record that JEXKM_ExtractCertItem fills from a certificate with what openssl
 * prints, and then pins the odd cases down one by one. Certificates come from PEM files through
 * derOf, or from a real one that extractChanged decodes, alters and encodes again; extract turns
 * the result into an owned record. The root certificates installed on the system are divided among
 * several test instances. The remaining tests cover names, extensions, refused input, self-signed
 * certificates, the signed part and validity periods.
 */
#include <algorithm>
#include <sstream>

#include "asn1/utility.h"
#include "base/base64.h"
#include "records/cert_queries.h"
#include "records/jexkmdat.h"
#include "records/name_item.h"
#include "support/library.h"

namespace jex::test {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;

// Decodes the first PEM block of the file; further blocks are ignored.
JEXBuffer derOf(const std::string& pemFile) {
  const std::string text = readText(pemFile);
  return PemReader(text).next().value().decode();
}

JEXBuffer vector(const std::string& name) { return derOf(vectorFile("x509/" + name)); }

// The returned pointer owns the record. A failure is thrown with the library's message, so a test
// can use the result without checking a code.
RecordPtr<JEXKM_CertItem> extract(ByteView der) {
  JEXKM_CertItem* item = nullptr;
  if (const int code = JEXKM_ExtractCertItem(der.data(), lengthOf(der), &item)) {
    throw std::runtime_error(JEXKM_strerror(code));
  }
  return RecordPtr<JEXKM_CertItem>(item);
}

/// The record of a real certificate after `change`.
template <class Change>
RecordPtr<JEXKM_CertItem> extractChanged(Change change) {
  auto certificate = decode<JEXASNx509Certificate>(vector("cryptography.io.pem"));
  change(certificate);
  // The signature no longer matches after a change, and extraction must work all the same: it
  // reads a certificate and does not verify it.
  return extract(JEXASNUtility::getDEREncoding(certificate));
}

std::string isoTime(int64_t seconds) {
  const time_t time = seconds;
  std::tm utc;
  char text[32];
  // The layout is that of openssl's iso_8601 option; zero gives \"1970-01-01 00:00:00Z\", 20
  // characters.
  return {text, std::strftime(text, sizeof text, "%F %TZ", gmtime_r(&time, &utc))};
}

/// So that a number which openssl spreads over lines can be found.
std::string withoutPunctuation(std::string text) {
  std::erase_if(text, [](char c) { return c == ':' || c == ' ' || c == '\n'; });
  return text;
}

class DebianRoots : public WithLibrary, public testing::WithParamInterface<size_t> {
 public:
  // The parameter runs from 0 to 5 and is the index of the first root taken, with steps of 6 from
  // there, so each root falls into exactly one instance.
  static constexpr size_t kShards = 6;
};
INSTANTIATE_TEST_SUITE_P(, DebianRoots, testing::Range<size_t>(0, DebianRoots::kShards));

void expectAgreementWithOpenssl(const std::string& path) {
  SCOPED_TRACE(path);
  const JEXBuffer der = derOf(path);
  const auto item = extract(der);
  // Without -esc_msb openssl would write UTF-8 as escaped bytes, and no name with an umlaut would
  // match. -text comes last because the signature is expected at the very end. The path is quoted
  // for the shell, which holds as long as it has no single quote in it.
  const std::string shown = openssl(
      "x509 -noout -serial -subject -issuer -dates -dateopt iso_8601 -pubkey -text "
      "-nameopt RFC2253,-esc_msb -in '" +
      path + "'");

  EXPECT_EQ(JEXBuffer(ByteView(item->der, item->derLen)), der);
  EXPECT_THAT(shown, HasSubstr("Version: " + std::to_string(item->version)));
  EXPECT_THAT(shown, HasSubstr("Public-Key: (" + std::to_string(item->keySize) + " bit)"));
  // The line break at the end makes the whole value match and not just its beginning; the checks
  // below do the same.
  EXPECT_THAT(shown, HasSubstr("notBefore=" + isoTime(item->notBefore) + "\n"));
  EXPECT_THAT(shown, HasSubstr("notAfter=" + isoTime(item->notAfter) + "\n"));
  EXPECT_THAT(shown, HasSubstr("Signature Algorithm: "s + item->signatureAlgorithmName + "\n"));
  // openssl's last heading is \"Signature Value:\", followed by bytes with colons over many lines.
  // Stripped of these it is one run of hex digits, which must end where the record's signature
  // ends.
  EXPECT_THAT(withoutPunctuation(shown),
              testing::EndsWith("SignatureValue" +
                                JEXUtility::binaryToHexString({item->signature, item->signatureLen})));
  // The block that -pubkey prints is the first PEM block in the output.
  EXPECT_EQ(JEXBuffer(ByteView(item->subjectPublicKeyInfoDer, item->subjectPublicKeyInfoDerLen)),
            PemReader(shown).next().value().decode());

  // openssl drops the zero that keeps a serial number positive.
  std::string serial = JEXUtility::toUpper(item->serialNumber);
  // A serial of 008F is printed as 8F. The test of the size keeps a plain 00 from becoming empty.
  if (serial.size() > 2 && serial.starts_with("00")) serial.erase(0, 2);
  EXPECT_THAT(shown, HasSubstr("serial=" + serial + "\n"));

  EXPECT_THAT(shown, HasSubstr("subject="s + item->subject->dnString + "\n"));
  EXPECT_THAT(shown, HasSubstr("issuer="s + item->issuer->dnString + "\n"));

  // An assertion and not an expectation, because the loop below goes through the extensions
  // pointer, which is null for a certificate without any.
  ASSERT_EQ(item->hasExtensions, shown.find("X509v3 extensions:") != std::string::npos);
  if (!item->hasExtensions) return;
  const std::pair<int, std::string> slots[] = {
      {JEXKM_EXT_AUTHORITY_KEY_IDENTIFIER, "Authority Key Identifier"},
      {JEXKM_EXT_BASIC_CONSTRAINTS, "Basic Constraints"},
      {JEXKM_EXT_CERTIFICATE_POLICIES, "Certificate Policies"},
      {JEXKM_EXT_ISSUER_ALT_NAME, "Issuer Alternative Name"},
      {JEXKM_EXT_KEY_USAGE, "Key Usage"},
      {JEXKM_EXT_PRIVATE_KEY_USAGE_PERIOD, "Private Key Usage Period"},
      {JEXKM_EXT_SUBJECT_ALT_NAME, "Subject Alternative Name"},
  };
  for (const auto& [slot, title] : slots) {
    // \"X509v3 \" before the title keeps \"Extended Key Usage\" from passing for \"Key Usage\".
    EXPECT_EQ(item->extensions->present[slot], shown.find("X509v3 " + title + ":") != std::string::npos)
        << title;
    EXPECT_EQ(item->extensions->critical[slot],
              shown.find("X509v3 " + title + ": critical") != std::string::npos)
        << title;
  }
}

TEST_P(DebianRoots, AgreeWithOpenssl) {
  std::vector<std::string> roots;
  for (const auto& file : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla")) {
    roots.push_back(file.path());
  }
  // A directory with next to nothing in it would otherwise let the test pass without comparing
  // much.
  ASSERT_GT(roots.size(), 100U);
  // A directory is listed in no particular order. The instances may run in separate processes, and
  // without one common order they could skip some roots and repeat others.
  std::ranges::sort(roots);
  for (size_t i = GetParam(); i < roots.size(); i += kShards) expectAgreementWithOpenssl(roots[i]);
}

using CertItem = WithLibrary;

TEST_F(CertItem, TakesANameApartByType) {
  openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out cert.pem -utf8 "
      "-subj "
      "'/C=DE/ST=Bayern/L=München/postalCode=80331/O=Firma/OU=a+OU=b/OU=c/DC=org/DC=example/title=Dr"
      "/emailAddress=x@example.org/CN=Zoë'");
  const auto item = extract(derOf("cert.pem"));
  const JEXKM_DNItem& name = *item->subject;

  EXPECT_STREQ(name.commonName, "Zoë");
  // Values within one relative name are joined with \" + \", those of separate ones with a comma:
  // a and b were given as one part of the subject, c as another.
  EXPECT_STREQ(name.organizationalUnit, "a + b, c");
  EXPECT_STREQ(name.organization, "Firma");
  EXPECT_STREQ(name.locality, "München");
  EXPECT_STREQ(name.stateOrProvince, "Bayern");
  EXPECT_STREQ(name.postalCode, "80331");
  EXPECT_STREQ(name.country, "DE");
  EXPECT_STREQ(name.emailAddress, "x@example.org");
  // In the order of the encoding, which is the reverse of how the string form writes them.
  EXPECT_STREQ(name.domainComponent, "org, example");
  EXPECT_STREQ(name.reservedText, nullptr);
  // Twelve parts, as the pair of a and b counts once.
  EXPECT_EQ(decode<JEXASNx500Name>({name.der, name.derLen}).size(), 12U);

  std::ostringstream dump;
  KMLYR_DumpDNItem(dump, name);
  // The string form begins with the last part of the name, hence \"CN=Zoë,\" in the hex dump,
  // where c3 ab is the ë.
  EXPECT_THAT(dump.str(), testing::StartsWith(name.dnString + "\ndnStr:\n0000  43 4e 3d 5a 6f c3 ab 2c"s));
  EXPECT_THAT(dump.str(), testing::EndsWith("\nCN=Zoë\nC=DE\n"));
}

TEST_F(CertItem, NeverLetsANameEndEarlyAtAZeroByte) {
  const struct {
    // A whole DER value: tag, length and content. The literals are strings with a length, since
    // the zero bytes would end a plain one, and \"bank\" stands in a literal of its own because
    // its first two letters would be read as part of the hex escape before it.
    std::string encoding;
    // A C string can't show a zero byte, so a value with one before its end appears as the hex of
    // its whole encoding: bank, zero, .x becomes 0c0762616e6b002e78. Zeros at the end are dropped,
    // and an empty value is null. Other bytes are passed on unconverted, as the lone e9 shows.
    const char* field;
    // Here the text is converted to UTF-8, from two-byte characters too, and a zero byte is
    // written as \\00, so nothing is lost even at the end.
    const char* dnString;
  } cases[] = {
      {"\x0c\x07"
       "bank\0.x"s,
       "0c0762616e6b002e78", "CN=bank\\00.x"},
      {"\x13\x02\0x"s, "13020078", "CN=\\00x"},
      {"\x16\x06"
       "bank\0\0"s,
       "bank", "CN=bank\\00\\00"},
      {"\x1e\x04\0h\0i"s, "1e0400680069", "CN=hi"},
      {"\x14\x01\xe9"s, "\xe9", "CN=é"},
      {"\x0c\0"s, nullptr, "CN="},
  };
  for (const auto& c : cases) {
    const auto item = extractChanged([&](JEXASNx509Certificate& certificate) {
      JEXASNx500Name& subject = certificate.tbsCertificate.subject;
      // This clears the name; it does not ask whether it is empty. The null country below depends
      // on it.
      subject.empty();
      JEXASNAVA& attribute = *subject.add_child()->add_child();
      attribute.type.set_value(JEXASNOID::VALUE_CommonName);
      // Reads the tag along with the content, so each case keeps its own string type.
      check(attribute.value.read_all(asBytes(c.encoding)));
    });
    EXPECT_STREQ(item->subject->commonName, c.field);
    EXPECT_STREQ(item->subject->dnString, c.dnString);
    EXPECT_STREQ(item->subject->country, nullptr);
  }
}

TEST_F(CertItem, ListsEveryExtensionAndLetsTheLastOfAKindDecideItsSlot) {
  const auto item = extractChanged([](JEXASNx509Certificate& certificate) {
    JEXASNx509Extensions& extensions = *certificate.tbsCertificate.extensions;
    extensions.empty();
    JEXASNInteger value;
    // An INTEGER of 7 is the content of all four extensions, although it suits none of the known
    // ones: the record takes values as bytes and does not decode them.
    value.set_value(7);
    JEXASNUtility::setExtension(*extensions.add_child(), value, JEXASNOID::VALUE_BasicConstraints, true);
    JEXASNUtility::setExtension(*extensions.add_child(), value, {1, 2, 3, 4}, true);
    JEXASNUtility::setExtension(*extensions.add_child(), value, JEXASNOID::VALUE_CRLNumber, true);
    JEXASNUtility::setExtension(*extensions.add_child(), value, JEXASNOID::VALUE_BasicConstraints, false);
  });
  const JEXKM_CertExtensions& summary = *item->extensions;

  const uint8_t present[JEXKM_EXT_SLOT_COUNT] = {0, 1, 0, 1};
  // The first basic constraints were critical and the last were not, so slot 1 is 0.
  const uint8_t critical[JEXKM_EXT_SLOT_COUNT] = {0, 0, 0, 1};
  EXPECT_THAT(summary.present, testing::ElementsAreArray(present));
  EXPECT_THAT(summary.critical, testing::ElementsAreArray(critical));
  EXPECT_EQ(summary.count, 4U);
  EXPECT_EQ(decode<JEXASNx509Extensions>({summary.der, summary.derLen}).size(), 4U);

  std::vector<std::string> listed;
  for (const auto* node = summary.list; node; node = node->next) {
    const JEXKM_CertExtItem& extension = *node->item;
    listed.push_back(extension.oid + " "s + extension.name + (extension.critical ? "!" : ""));
    EXPECT_EQ(JEXUtility::binaryToHexString({extension.value, extension.valueLen}), "020107");
  }
  // The list keeps the order of the certificate and both of the duplicates. An identifier without
  // a known name is shown as its numbers.
  EXPECT_THAT(listed, testing::ElementsAre("2.5.29.19 basicConstraints!", "1.2.3.4 1.2.3.4!",
                                           "2.5.29.20 cRLNumber!", "2.5.29.19 basicConstraints"));
  const JEXKM_CertExtItem& unknown = *summary.list->next->item;
  // The whole extension: 13 bytes of content, made of the identifier (06 03), the critical flag
  // (01 01 ff) and the value (04 03).
  EXPECT_EQ(JEXUtility::binaryToHexString({unknown.der, unknown.derLen}), "300d06032a03040101ff0403020107");
}

TEST_F(CertItem, CopesWithOddCertificates) {
  const auto version1 = extract(vector("v1_cert.pem"));
  EXPECT_EQ(version1->version, 1U);
  EXPECT_FALSE(version1->hasExtensions);
  EXPECT_EQ(version1->extensions, nullptr);
  EXPECT_STREQ(version1->signatureAlgorithmOid, "1.2.840.113549.2.5");  // The outer of two that differ.

  // A time that can't be read gives 0 and does not fail the extraction.
  EXPECT_EQ(extract(vector("badasn1time.pem"))->notAfter, 0);

  const auto odd = extractChanged([](JEXASNx509Certificate& certificate) {
    certificate.tbsCertificate.serialNumber.set_value_strict({});
    certificate.tbsCertificate.subjectUniqueID->set_value(asBytes("id"));
    // A BIT STRING with one unused bit. A signature consists of whole bytes, so this one is
    // reported as absent, with a null pointer and length 0.
    check(certificate.signatureValue.read_all(asBytes("\x03\x02\x01\x80")));
  });
  EXPECT_STREQ(odd->serialNumber, nullptr);
  EXPECT_EQ(odd->signature, nullptr);
  EXPECT_EQ(odd->signatureLen, 0U);
  EXPECT_FALSE(odd->hasIssuerUniqueId);
  EXPECT_TRUE(odd->hasSubjectUniqueId);
}

TEST_F(CertItem, EveryQueryRefusesWhatIsNoAcceptableCertificate) {
  const JEXBuffer good = vector("cryptography.io.pem");
  const JEXBuffer explicitCurve = vector("custom/ec_no_named_curve.pem");
  const JEXBuffer request = vector("requests/rsa_sha256.pem");
  const struct {
    const char* what;
    ByteView der;
    int code;
  } cases[] = {
      {"truncated", good.get().first(good.size() - 1), JEXKM_ERR_ASN},
      {"explicit curve", explicitCurve, JEXKM_ERR_ASN},
      {"a request", request, JEXKM_ERR_ASN},
      {"null", {}, JEXKM_ERR_NULL_PARAMETER},
  };
  for (const auto& [what, der, code] : cases) {
    SCOPED_TRACE(what);
    JEXKM_CertItem* item = nullptr;
    EXPECT_CODE(JEXKM_ExtractCertItem(der.data(), lengthOf(der), &item), code);
    EXPECT_EQ(item, nullptr);

    // Set to true so that the check below sees whether it was written: a null certificate leaves
    // it alone, any other refusal sets it to false.
    bool selfSigned = true;
    EXPECT_CODE(JEXKM_IsSelfSignedCert(der.data(), lengthOf(der), &selfSigned), code);
    EXPECT_EQ(selfSigned, code == JEXKM_ERR_NULL_PARAMETER);

    OutBuffer tbs;
    EXPECT_CODE(JEXKM_GetUnsignedCertFromCert(der.data(), lengthOf(der), &tbs.data, &tbs.length), code);
    // The caller gets nothing to free after a failure.
    EXPECT_EQ(tbs.data, nullptr);
  }
  EXPECT_CODE(JEXKM_ExtractCertItem(good.data(), lengthOf(good), nullptr), JEXKM_ERR_NULL_PARAMETER);
}

TEST_F(CertItem, IsSelfSignedOnlyIfItsOwnKeyVerifiesIt) {
  JEXBuffer forged = vector("ecdsa_root.pem");
  // The last byte of a certificate belongs to its signature. Subject and issuer still agree, so a
  // comparison of names alone would wrongly say yes.
  forged[forged.size() - 1] ^= 1;
  const std::pair<JEXBuffer, bool> cases[] = {
      {vector("ecdsa_root.pem"), true}, {forged, false}, {vector("cryptography.io.pem"), false}};
  for (const auto& [der, expected] : cases) {
    // Starts as the opposite of what is expected, so an answer that was not written fails the
    // test.
    bool selfSigned = !expected;
    EXPECT_OK(JEXKM_IsSelfSignedCert(der.data(), lengthOf(der), &selfSigned));
    EXPECT_EQ(selfSigned, expected);
  }
}

TEST_F(CertItem, HandsOutTheSignedPart) {
  // The signed part begins at offset 4, after the tag and the three length octets of the outer
  // SEQUENCE, which holds for contents of 256 to 65,535 bytes.
  openssl("asn1parse -strparse 4 -noout -out tbs.der -in " + vectorFile("x509/ecdsa_root.pem"));
  const JEXBuffer der = vector("ecdsa_root.pem");
  OutBuffer tbs;
  ASSERT_OK(JEXKM_GetUnsignedCertFromCert(der.data(), lengthOf(der), &tbs.data, &tbs.length));
  EXPECT_EQ(tbs.bytes(), readBytes("tbs.der"));
}

TEST(Validity, LiesWithinAnotherWhenNeitherEndSticksOut) {
  const auto period = [](int64_t from, int64_t to) {
    JEXASNValidity validity;
    check(validity.notBefore.set_value(JEXVariantTime(from)));
    check(validity.notAfter.set_value(JEXVariantTime(to)));
    return validity;
  };
  // Both ends are inclusive: a period lies within itself. The next two each move one end out by a
  // second, so that neither comparison can be missing.
  EXPECT_TRUE(KMLYR_Within(period(10, 20), period(10, 20)));
  EXPECT_FALSE(KMLYR_Within(period(9, 20), period(10, 20)));
  EXPECT_FALSE(KMLYR_Within(period(10, 21), period(10, 20)));
}

}  // namespace
}  // namespace jex::test
