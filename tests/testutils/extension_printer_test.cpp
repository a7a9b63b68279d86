/*
 * Certificates are made with extensions written as configuration lines, decoded again and handed
 * to printExtensions, whose output is compared with an exact text. Where that text holds a hex
 * dump, the expectation calls the same dump function instead of spelling out its layout. A second
 * test feeds in values of the wrong type and checks the error together with what had been written
 * before it. The last one goes through a folder of PKITS certificates and checks just how the
 * print of each extension begins and ends.
 */
#include "testutils/src/extension_printer.h"

#include "jexlyr/store/item.h"
#include "support/pki.h"
#include "text_input.h"

namespace jex::test {
namespace {

using JEXASNBuilder::printExtensions;

// An empty hex string is a legal argument and gives the dump of no bytes, which the case of an
// authority key identifier without a key identifier relies on.
std::string dumped(const char* label, std::string_view hex) {
  std::ostringstream out;
  JEXUtility::hexdump(out, JEXUtility::hexStringToBinary(hex), label);
  return out.str();
}

/// The extensions that libcrypto makes of these configuration lines.
JEXASNx509Extensions extensionsOf(const std::string& lines) {
  // The added newline ends the last line, so callers leave it off. The lines may open sections of
  // their own, such as [name], which the extensions before them refer to.
  const TestCert certificate = TestCert::selfSigned({.commonName = "Subject", .extensions = lines + "\n"});
  // The optional field is dereferenced unchecked, so the lines must yield at least one extension.
  // The result is returned by value and outlives the decoded certificate.
  return *decode<JEXASNx509Certificate>(certificate.der).tbsCertificate.extensions;
}

TEST(ExtensionPrinter, PrintsEachKindOfExtension) {
  // A subject key identifier equal to this tag must add a line of its own to the print, so the
  // bytes are taken from the library and cannot drift from what the printer compares with.
  const std::string requestTag =
      JEXUtility::binaryToHexString(asBytes(JEXKeyCertReqItem::getCertificateRequestTag()));
  // Values after DER: are taken as raw bytes, to reach forms that the configuration words would
  // not give. In 300da00b3009820161800100810105 the permitted subtree holds the name 61, which is
  // "a", then a minimum of 0 written out and a maximum of 5; DER would normally omit that minimum
  // as the default. In the reasons 03020640, 6 bits are unused and 40 sets bit 1, keyCompromise.
  const std::pair<std::string, std::string> cases[] = {
      {"basicConstraints=critical,CA:TRUE,pathlen:0",
       "    basicConstraints\n        ca = true\n        pathLen = 0\n        critical\n"},
      {"basicConstraints=CA:FALSE", "    basicConstraints\n        ca = false\n"},
      {"keyUsage=digitalSignature,keyEncipherment,decipherOnly",
       "    key usage: digitalSignature, keyEncipherment, decipherOnly\n"},
      {"keyUsage=DER:030100", "    key usage: \n"},
      {"extendedKeyUsage=serverAuth,anyExtendedKeyUsage,nsSGC,OCSPSigning,ipsecEndSystem,ipsecTunnel,"
       "ipsecUser,"
       "1.3.6.1.5.5.8.2.2,2.5.4.3,1.2.3",
       "    eku\n        serverAuth\n        any\n        SSLStepUpApproval\n        ocspSigning\n"
       "        IPsec end system\n        IPsec tunnel\n        IPsec user\n        iKEIntermediate\n"
       "        commonName\n        1.2.3\n"},
      {"certificatePolicies=2.5.29.32.0,2.5.4.3", "    certificatePolicies\n        any\n        2.5.4.3\n"},
      {"crlDistributionPoints=full,relative\n"
       "[full]\nfullname=URI:http://a/,dirName:name\n"
       "[relative]\nrelativename=name\nreasons=keyCompromise\nCRLissuer=DNS:a\n[name]\nCN=List",
       "    CRLDistributionPoints\n      fullname:\n      uniformResourceID:http://a/\n      "
       "directoryname:CN=List\n"
       "        reasons:03020640\n        cRLIssuer:3003820161\n      RDN:\n"},
      {"nameConstraints=permitted;DNS:a,excluded;IP:10.0.0.0/255.0.0.0",
       "    NameConstraints\n      permittedSubtrees:base:dNSName: a\n      excludedSubtrees:base:iPAddress: "
       "? 8\n"},
      {"nameConstraints=DER:300da00b3009820161800100810105",
       "    NameConstraints\n      permittedSubtrees:base:dNSName: a\n" + dumped("minimum:", "00") +
           dumped("maximum:", "05") + "      excludedSubtrees:"},
      {"authorityInfoAccess=OCSP;URI:http://a/",
       "    AuthorityInfoAccess\n    ocsp (1.3.6.1.5.5.7.48.1)\n      accessLocation:uniformResourceID: "
       "http://a/\n"},
      {"authorityKeyIdentifier=DER:30038001ab",
       "    AuthorityKeyIdentifier\n      keyIdentifier:" + dumped("HEX", "ab") +
           "      authorityIdentifier:      authorityCertSerialNumber:\n"},
      {"authorityKeyIdentifier=DER:3008a103820161820107",
       "    AuthorityKeyIdentifier\n      keyIdentifier:" + dumped("HEX", "") +
           "      authorityIdentifier:dNSName: a\n\n      authorityCertSerialNumber:" + dumped("HEX", "07")},
      {"subjectKeyIdentifier=abcd", "    SubjectKeyIdentifier\n      keyIdentifier:" + dumped("HEX", "abcd")},
      {"subjectKeyIdentifier=DER:0500",
       "    SubjectKeyIdentifier\n      keyIdentifier:" + dumped("HEX", "0500")},
      {"subjectKeyIdentifier=" + requestTag,
       "    SubjectKeyIdentifier\n      keyIdentifier:" + dumped("HEX", requestTag) +
           "      OzmTool Certificate Request\n"},
      {"subjectAltName=email:a@b,IP:2001:db8::ff00:1,IP:10.0.0.200,RID:2.5.4.3,otherName:2.5.4.4;IA5:x,"
       "dirName:name\n[name]\nC=DE\nCN=a",
       "    subjectAlternativeName\nrfc822Name: a@b\n\niPAddress: 2001:db8:0:0:0:0:ff00:1\n\n"
       "iPAddress: 10.0.0.200\n\nregisteredID: commonName (2.5.4.3) \n\n"
       "otherName: surname (2.5.4.4) \xA0\x03\x16\x01x\n\ndirectoryname: CN=a,C=DE\n\n"},
      {"issuerAltName=DER:300ca50aa0030c0161a1030c0162", "    issuerAlternativeName\nediPartyName: a b\n\n"},
      {"inhibitAnyPolicy=critical,1",
       "    inhibitAnyPolicy (2.5.29.54)\n        " + dumped("?", "020101") + "        critical\n"},
  };
  for (const auto& [lines, expected] : cases) {
    std::ostringstream out;
    printExtensions(out, extensionsOf(lines));
    EXPECT_EQ(out.str(), expected);
  }
}

// 0500 is an ASN.1 NULL, whereas both extensions need a SEQUENCE. The basicConstraints heading is
// already out when decoding fails; for subjectAltName nothing is.
TEST(ExtensionPrinter, StopsAtAValueThatDoesNotDecode) {
  for (const auto& [name, written] :
       {std::pair{"basicConstraints", "    basicConstraints\n"}, {"subjectAltName", ""}}) {
    // The keyUsage after the broken value is well formed, so its absence from the output shows
    // that the error ends the whole print and not just one extension.
    const JEXASNx509Extensions extensions = extensionsOf(name + std::string("=DER:0500\nkeyUsage=cRLSign"));
    // The stream lives outside the lambda so that the text written before the exception can still
    // be read.
    std::ostringstream out;
    EXPECT_EQ(errorOf([&] { printExtensions(out, extensions); }), AsnStatus::UnexpectedTag);
    EXPECT_EQ(out.str(), written);
  }
}

TEST(ExtensionPrinter, PrintsEveryExtensionOfThePkitsCertificates) {
  size_t count = 0;
  for (const auto& file : std::filesystem::directory_iterator(vectorFile("x509/PKITS_data/certs"))) {
    const auto certificate = decode<JEXASNx509Certificate>(readBytes(file.path()));
    // Here too the optional is dereferenced unchecked: a certificate without extensions does not
    // belong in this folder.
    for (const JEXASNx509Extension& extension : *certificate.tbsCertificate.extensions) {
      // Printing one extension at a time ties the start and the end of the output to that
      // extension; in a joint print a critical line could belong to another one.
      JEXASNx509Extensions alone;
      alone.push_back(extension);
      std::ostringstream out;
      ASSERT_NO_THROW(printExtensions(out, alone)) << file.path() << ' ' << extension.extnID.display();
      EXPECT_TRUE(out.str().starts_with("    ")) << file.path();
      EXPECT_EQ(out.str().ends_with("        critical\n"), extension.critical.get_value()) << file.path();
      ++count;
    }
  }
  // Without this bound, an empty folder would pass, as the checks above would not run at all.
  EXPECT_GT(count, 1800u);
}

}  // namespace
}  // namespace jex::test
