/*
 * Tests how the text fields and raw DER of an extensions item become X.509 extensions, and which
 * error each bad field gives. Accepted items are placed in a certificate and printed by the
 * openssl tool, so the expected texts come from a decoder other than the library's own. Refused
 * items go straight to the conversion, and the exception's error and message are compared. Both
 * tests are tables in which a row stands alone.
 */
#include "issuing/extensions_item.h"

#include "asn1/utility.h"
#include "support/library.h"
#include "support/pki.h"

// A case names only the fields that it is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace jex::test {
namespace {

using Item = JEXKM_CertExtensionsItem;

class ExtensionsItem : public InWorkspace {
 protected:
  /// What the openssl tool shows of the extensions, on one line.
  static std::string shown(const Item& item) {
    // The certificate is only a carrier. Its extensions are exchanged after signing, so the
    // signature no longer fits, which does not matter because openssl prints a certificate without
    // verifying it.
    auto certificate = decode<JEXASNx509Certificate>(TestCert::selfSigned(leafSpec("Leaf")).der);
    JEXASNx509Extensions extensions;
    KMLYR_GetAsnExtensionsFromCertExtensionsItem(extensions, &item);
    *certificate.tbsCertificate.extensions = extensions;
    writeBytes("cert.der", JEXASNUtility::getDEREncoding(certificate));

    // The certopt list switches off the other parts of the text, so that what remains is about the
    // extensions.
    const std::string output = openssl(
        "x509 -inform DER -in cert.der -noout -text -certopt no_header,no_version,no_serial,no_signame,"
        "no_validity,no_subject,no_issuer,no_pubkey,no_sigdump");
    std::string line;
    // Joins the words with single spaces, which makes the result independent of openssl's
    // indentation. "X509v3 Basic Constraints: critical", a line break and "CA:TRUE" become "Basic
    // Constraints: critical CA:TRUE".
    for (const JEXString& word : JEXUtility::tokenize(output, " \n")) {
      if (word != "X509v3" && word != "extensions:") line += (line.empty() ? "" : " ") + word;
    }
    return line;
  }
};

TEST_F(ExtensionsItem, EveryFieldAppearsAsOpensslExpects) {
  // Goes in through the der field of the last case. Its key usage is printed first and the one
  // from the text field follows, so raw extensions precede the others and are not merged with
  // them.
  const JEXBuffer usage = JEXUtility::hexStringToBinary("3010300e0603551d0f0101ff040403020204");
  // Empty texts count as absent, and so does a derLen without der. Key usages may be separated by
  // commas, spaces or both; they print in bit order, and the repeated cRLSign appears once.
  // Extended usages keep the order given. In the last case the extensions follow a fixed order,
  // not that of the fields: the alternative names are set early but come out last, as emails, then
  // addresses, then DNS names.
  const std::pair<Item, const char*> cases[] = {
      {{.basicConstraintsCA = "", .keyUsage = "", .derLen = 5}, ""},
      {{.basicConstraintsCA = "TRUE"}, "Basic Constraints: critical CA:TRUE"},
      {{.keyUsage = "decipherOnly, encipherOnly,cRLSign keyCertSign, keyAgreement, dataEncipherment, "
                    "keyEncipherment, nonRepudiation, digitalSignature, cRLSign"},
       "Key Usage: Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment, Key Agreement, "
       "Certificate Sign, CRL Sign, Encipher Only, Decipher Only"},
      {{.extendedKeyUsage = "clientAuth, ocspSigning, timeStamping, emailProtection, codeSigning, "
                            "SSLStepUpApproval, any, 1.2.3.4294967295, ServerAuth"},
       "Extended Key Usage: TLS Web Client Authentication, OCSP Signing, Time Stamping, E-mail Protection, "
       "Code Signing, Netscape Server Gated Crypto, Any Extended Key Usage, 1.2.3.4294967295, "
       "TLS Web Server Authentication"},
      {{.basicConstraintsCA = "false",
        .subjectAltNameEmail = "a@example.com, b@example.com",
        .subjectAltNameIp = "10.0.0.1, 2001:db8::1",
        .subjectAltNameDns = "*.example.com",
        .keyUsage = "digitalSignature, keyEncipherment",
        .extendedKeyUsage = "serverAuth",
        .certificatePolicies = "2.23.140.1.2.1, any",
        .der = usage.data(),
        .derLen = static_cast<uint32_t>(usage.size())},
       "Key Usage: critical Certificate Sign Basic Constraints: critical CA:FALSE "
       "Key Usage: Digital Signature, Key Encipherment Extended Key Usage: TLS Web Server Authentication "
       "Certificate Policies: Policy: 2.23.140.1.2.1 Policy: Any Policy "
       "Subject Alternative Name: email:a@example.com, email:b@example.com, IP Address:10.0.0.1, "
       "IP Address:2001:DB8:0:0:0:0:0:1, DNS:*.example.com"},
  };
  for (const auto& [item, expected] : cases) EXPECT_EQ(shown(item), expected);
}

TEST_F(ExtensionsItem, RefusesEachBadFieldWithItsOwnMessage) {
  // The case that uses this also has a bad keyUsage, yet expects the DER error: the raw bytes are
  // read before the text fields.
  const uint8_t truncated[] = {0x30, 0x05, 0x30};
  // Where a message quotes the input, it mostly has a short prefix and the whole field, not just
  // the bad word. A field with separators alone is refused, unlike an empty one. Names are matched
  // strictly here: "DigitalSignature" and the policy "Any" fail, while "digitalSignature" and
  // "any" pass above. The number 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, so it must
  // be refused; 4294967295, the largest that fits, is accepted above.
  const struct {
    Item item;
    ErrorNumber error;
    const char* message;
  } cases[] = {
      {{.basicConstraintsCA = "yes"}, GeneralError::InvalidArgument, "ca:yes"},
      {{.keyUsage = "cRLSign, DigitalSignature"},
       GeneralError::InvalidArgument,
       "ku:cRLSign, DigitalSignature"},
      {{.keyUsage = ", "}, GeneralError::InvalidArgument, "ku:, "},
      {{.extendedKeyUsage = " "}, GeneralError::InvalidArgument, "eku: "},
      {{.extendedKeyUsage = "any, 1.2.4294967297"}, GeneralError::InvalidArgument, "eku:any, 1.2.4294967297"},
      {{.extendedKeyUsage = "1.2.x"}, GeneralError::Unusable, "Failed to read the line."},
      {{.extendedKeyUsage = "1.2.3x"}, GeneralError::Unusable, "Failed to read the line."},
      {{.certificatePolicies = "any, 1.2.3-4"}, GeneralError::Unusable, "Failed to read the line."},
      {{.certificatePolicies = ","}, GeneralError::InvalidArgument, "policy:,"},
      {{.certificatePolicies = "1.2.-3"}, GeneralError::InvalidArgument, "policy:1.2.-3"},
      {{.certificatePolicies = "Any"}, GeneralError::Unusable, "Bad Policy:Any"},
      {{.subjectAltNameEmail = ","}, GeneralError::InvalidArgument, "san_emailaddr:,"},
      {{.subjectAltNameIp = "::1, 10.0.0"}, GeneralError::InvalidArgument, "san_ipaddr:::1, 10.0.0"},
      {{.subjectAltNameDns = ","}, GeneralError::InvalidArgument, "san_dnsaddr:,"},
      {{.subjectAltNameDns = "caf\xC3\xA9.example"}, AsnStatus::InvalidCharacter, ""},
      {{.keyUsage = "not looked at", .der = truncated, .derLen = sizeof truncated}, AsnStatus::Truncated, ""},
  };
  for (const auto& [item, error, message] : cases) {
    try {
      // Made anew for each case, so nothing that a refused item left behind reaches the next one.
      JEXASNx509Extensions extensions;
      KMLYR_GetAsnExtensionsFromCertExtensionsItem(extensions, &item);
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << message;
    } catch (const JEXException& refusal) {
      // The expected message doubles as the name of the case, since the table has no other label.
      EXPECT_EQ(refusal.getError(), error) << message;
      EXPECT_EQ(refusal.getMessage(), message);
    }
  }
}

}  // namespace
}  // namespace jex::test
