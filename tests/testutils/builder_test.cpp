#include "jexlyr/crypto/utility.h"
#include "support/pki.h"
#include "text_input.h"

namespace jex::test {
namespace {

using namespace JEXASNBuilder;
using namespace JEXASNTextRep;
using JEXASNUtility::getDEREncoding;
using testing::HasSubstr;
using testing::Not;

struct Party {
  explicit Party(const std::string& text, const TestKey& key = TestKey::ec())
      : name(fromText(readName, "{ Type= C Value= " + text + "\n}")),
        publicKey(JEXKRYKey::fromPublicKeyInfo(key.subjectPublicKeyInfo())),
        privateKey(JEXKRYKey::fromPrivateKeyInfo(key.privateKeyInfo())) {}

  JEXASNx500Name name;
  JEXKRYKey publicKey;
  JEXKRYKey privateKey;
};

template <class List>
struct Full : List {
  JEXASNObject* make_element(std::pmr::polymorphic_allocator<> /*allocator*/) const override {
    throw std::bad_alloc();
  }
};

class Builder : public InWorkspace {
 protected:
  Builder() {
    serial.set_value(0x1234);
    const BasicConstraintsSpec constraints{.critical = true, .cA = true, .pathLen = 1, .hasPathLen = true};
    const KeyUsageSpec usage{true, 1 << JEXASNXKeyUsage::kKeyCertSign | 1 << JEXASNXKeyUsage::kCrlSign};
    const auto identifier =
        fromText(readExtensions, "Extension= { OID= subjectKeyIdentifier Value= 0402 abcd }");
    CertificateSpec spec = specFor(ca);
    spec.basicConstraints = &constraints;
    spec.keyUsage = &usage;
    spec.extensions = &identifier;
    buildCertificate(root, spec, {.key = ca.privateKey, .outerAlgorithm = &algorithm});
    save("x509", root, "root.pem");
  }

  CertificateSpec specFor(const Party& party) const {
    return {party.publicKey, party.name, validity, serial};
  }

  /// Writes the object as PEM, and answers what the openssl tool shows of it, on one line.
  static std::string save(const std::string& kind, const JEXASNObject& object, const std::string& file) {
    writeBytes("object.der", getDEREncoding(object));
    openssl(kind + " -inform DER -in object.der -out " + file);
    std::string line;
    for (const JEXString& word : JEXUtility::tokenize(openssl(kind + " -noout -text -in " + file), " \n")) {
      if (word != "X509v3") line += word + ' ';
    }
    return line;
  }

  const Party ca{"CN=Root,O=Example"};
  const JEXASNObjectID algorithm = fromText(readNamedOID, "ecdsa-with-SHA256");
  const JEXASNValidity validity = fromText(readValidity, "{ NotBefore= 2020 2 29 1 2 3 NotAfter= +30 DAY }");
  JEXASNInteger serial;
  JEXASNx509Certificate root;
};

TEST_F(Builder, OpensslVerifiesACertificateAndACrlMadeFromText) {
  const Party server("MAIL=admin@example.com,CN=Server");
  const AltNameSpec names = fromText(readGeneralNames, R"({
      GeneralName= { Choice= DNSName Type= IA5 Value= "www.example.com"
      }
      GeneralName= { Choice= IPAddress Type= C Value= 2001:db8::1
      }
      GeneralName= { Choice= DirectoryName Type= C Value= CN=Alias,C=DE
      }
      GeneralName= { Choice= RegisteredID Type= C Value= 1.2.3.4 } })");
  const AltNameSpec issuerNames = fromText(
      readGeneralNames, "{ GeneralName= { Choice= UniformResID Type= C Value= http://ca.example/\n} }");
  const BasicConstraintsSpec constraints{.pathLen = 9};
  const KeyUsageSpec usage{.mask =
                               1 << JEXASNXKeyUsage::kDigitalSignature | 1 << JEXASNXKeyUsage::kDecipherOnly};
  const auto authority = fromText(readExtensions, "AuthorityKeyID= { KeyID= abcd AuthorityCertNum= 1234 }");
  auto extensions =
      fromText(readExtensions, "Extension= { OID= 2.5.29.37 Critical= y Value= 300a 0608 2b06010505070301 }");
  extensions.push_back(authority[0]);
  JEXASNBitString uniqueId;
  uniqueId.set_value(asBytes("id"));

  serial.set_value(0x77);
  JEXASNx509Certificate leaf;
  buildCertificate(leaf,
                   {server.publicKey, server.name, validity, serial, JEXASNx509VersionType::V3, nullptr,
                    &uniqueId, &root, &names, &issuerNames, &constraints, &usage, &extensions},
                   {.key = ca.privateKey, .innerAlgorithm = &algorithm});
  const std::string shown = save("x509", leaf, "leaf.pem");
  EXPECT_THAT(shown,
              HasSubstr("Issuer: O = Example, CN = Root Validity Not Before: Feb 29 01:02:03 2020 GMT"));
  EXPECT_THAT(shown, HasSubstr("Subject: CN = Server, emailAddress = admin@example.com"));
  EXPECT_THAT(shown,
              HasSubstr("Subject Unique ID: 69:64 extensions: Subject Alternative Name: DNS:www.example.com, "
                        "IP Address:2001:DB8:0:0:0:0:0:1, DirName:/C=DE/CN=Alias, Registered ID:1.2.3.4 "
                        "Issuer Alternative Name: URI:http://ca.example/ Basic Constraints: CA:FALSE "
                        "Key Usage: Digital Signature, Decipher Only "
                        "Extended Key Usage: critical TLS Web Server Authentication "
                        "Authority Key Identifier: keyid:AB:CD serial:12:34 Signature Algorithm"));
  EXPECT_THAT(save("x509", root, "root.pem"), HasSubstr("Basic Constraints: critical CA:TRUE, pathlen:1 "));
  openssl("verify -x509_strict -check_ss_sig -CAfile root.pem leaf.pem");

  const int64_t version = 1;
  RevokedEntrySpec other{{}, validity.notBefore, {}};
  other.serialNumber.set_value(0x99);
  const RevokedEntrySpec entry{serial, validity.notBefore,
                               fromText(readExtensions, "Extension= { OID= reasonCode Value= 0a0101 }")};
  const RevokedListSpec revoked{{&other, &entry}};
  JEXASNCertificateList crl;
  buildCRL(crl, {ca.name, validity.notBefore, &version, &validity.notAfter, &revoked, &authority},
           {.key = ca.privateKey, .outerAlgorithm = &algorithm});
  EXPECT_THAT(
      save("crl", crl, "crl.pem"),
      HasSubstr("CRL extensions: Authority Key Identifier: keyid:AB:CD serial:12:34 Revoked Certificates: "
                "Serial Number: 99 Revocation Date: Feb 29 01:02:03 2020 GMT "
                "Serial Number: 77 Revocation Date: Feb 29 01:02:03 2020 GMT "
                "CRL entry extensions: CRL Reason Code: Key Compromise "));
  EXPECT_THAT(openssl("crl -in crl.pem -CAfile root.pem -noout"), HasSubstr("verify OK"));
  EXPECT_THAT(tryCommand("openssl verify -crl_check -CRLfile crl.pem -CAfile root.pem leaf.pem").output,
              HasSubstr("certificate revoked"));
}

TEST_F(Builder, LeavesOutWhatIsNotGivenOrEmpty) {
  const AltNameSpec noNames;
  CertificateSpec spec = specFor(ca);
  spec.version = JEXASNx509VersionType::V1;
  spec.subjectAltName = spec.issuerAltName = &noNames;
  JEXASNx509Certificate certificate;
  buildCertificate(certificate, spec, {.key = ca.privateKey, .outerAlgorithm = &algorithm});
  EXPECT_THAT(save("x509", certificate, "v1.pem"),
              AllOf(HasSubstr("Version: 1 "), Not(HasSubstr("extensions"))));

  const RevokedListSpec nobody;
  const std::vector<RawExtension> none;
  JEXASNCertificateList crl;
  buildCRL(crl,
           {.issuer = ca.name, .thisUpdate = validity.notBefore, .revoked = &nobody, .extensions = &none},
           {.key = ca.privateKey, .innerAlgorithm = &algorithm});
  EXPECT_THAT(save("crl", crl, "crl.pem"),
              AllOf(HasSubstr("Version 1 "), HasSubstr("Next Update: NONE No Revoked Certificates.")));
  EXPECT_THAT(hexOf(crl.tbsCertList), testing::EndsWith(hexOf(validity.notBefore)));
}

TEST_F(Builder, EncryptsASymmetricKeyForTheSubject) {
  const TestKey key = TestKey::rsa();
  const Party holder("CN=Holder", key);
  const std::vector<RawExtension> secret = {
      {true, getDEREncoding(JEXASNObjectID(JEXASNOID::VALUE_JEX_EncryptedSymmetricKey)),
       JEXBuffer(asBytes("sixteen byte key"))}};
  CertificateSpec spec = specFor(holder);
  spec.extensions = &secret;
  JEXASNx509Certificate certificate;
  buildCertificate(certificate, spec, {.key = ca.privateKey, .outerAlgorithm = &algorithm});

  const JEXASNx509Extension& extension = (*certificate.tbsCertificate.extensions)[0];
  EXPECT_FALSE(extension.critical.get_value());
  writeBytes("key.der", key.privateKeyInfo());
  writeBytes("value", extension.extnValue.get_value());
  EXPECT_EQ(openssl("pkeyutl -decrypt -keyform DER -inkey key.der -in value"), "sixteen byte key");
}

TEST_F(Builder, HashesASubjectKeyIdAndCopiesTheIssuersFirst) {
  JEXASNx509Extensions& issuers = *root.tbsCertificate.extensions;
  addSubjectKeyId(issuers, serial, nullptr, true);
  writeBytes("serial.der", getDEREncoding(serial));
  EXPECT_EQ(hexOf(issuers[3]), "30200603551d0e0101ff04160414" + openssl("sha1 -r serial.der").substr(0, 40));

  JEXASNx509Extensions extensions;
  addAuthorityKeyIdFromIssuer(extensions, JEXASNx509Certificate(), false);
  addAuthorityKeyIdFromIssuer(extensions, root, false);
  EXPECT_EQ(hexOf(extensions), "300f300d0603551d23040630048002abcd");
}

TEST_F(Builder, RefusesWithTheNumberOfEachFault) {
  using Name = JEXASNGeneralName;
  const auto unusedType = GeneralNameStringType{1};
  const JEXBuffer text(asBytes("a"));
  const JEXBuffer oid = getDEREncoding(algorithm);
  const RevokedEntrySpec entry{serial, validity.notBefore, {}};
  Name name;
  JEXASNx509Extensions extensions;
  JEXASNx509Certificate certificate;
  JEXASNCertificateList crl;
  Full<JEXASNx509Extensions> fullExtensions;
  Full<JEXASNGeneralNames> fullNames;
  Full<JEXASNRevokedCertificates> fullEntries;
  Full<JEXASNGeneralSubtrees> fullSubtrees;
  std::istringstream subtrees("{ GeneralSubtree= {");
  JEXString next;

  const std::function<void()> badArguments[] = {
      [&] { addKeyUsage(extensions, {.mask = 512}); },
      [&] { addKeyUsage(fullExtensions, {.mask = 1}); },
      [&] { setExtension(nullptr, serial, JEXASNOID::VALUE_CRLNumber, false); },
      [&] { setGeneralName(name, text, Name::kOtherName, GeneralNameStringType::C); },
      [&] { setGeneralName(name, text, Name::kRfc822Name, unusedType); },
      [&] {
        setGeneralNameFromSpec(name, {text, oid, Name::kEdiPartyName});
      },
      [&] {
        setGeneralNameFromSpec(name, {text, oid, Name::kOtherName, GeneralNameStringType{6}});
      },
      [&] { buildCertificate(certificate, specFor(ca), {ca.privateKey}); },
      [&] {
        buildCRL(crl, {ca.name, validity.notBefore}, {ca.privateKey});
      },
  };
  for (const auto& action : badArguments) {
    EXPECT_EQ(errorOf(action), GeneralError::InvalidArgument) << &action - badArguments;
  }
  const std::function<void()> fullLists[] = {
      [&] {
        addGeneralNames(fullNames, {false, {{text, {}, Name::kDnsName}}});
      },
      [&] {
        addRawExtensions(fullExtensions, {{false, oid, text}});
      },
      [&] { addRevokedCertificates(fullEntries, {{&entry}}); },
      [&] { readGeneralSubtrees(fullSubtrees, subtrees, next); },
  };
  for (const auto& action : fullLists) {
    EXPECT_EQ(errorOf(action), GeneralError::ListCannotGrow) << &action - fullLists;
  }

  addKeyUsage(extensions, {.mask = 511});
  EXPECT_EQ(hexOf(extensions), "300e300c0603551d0f0405030307ff80");
}

}  // namespace
}  // namespace jex::test
