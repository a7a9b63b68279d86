// Files that others made.
#include <filesystem>

#include "asn1/extensions.h"
#include "asn1/parameters.h"
#include "asn1/pkcs10.h"
#include "asn1/pkcs7.h"
#include "asn1/pkcs8.h"
#include "encodings.h"

namespace jex::test {
namespace {

using namespace JEXASNOID;

// The order of a directory listing is unspecified, so callers must not rely on it.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// Writing back what was read only copies bytes. These set every value anew, so that the encoders do the work.

void rewrite(JEXASNAlgorithmID& algorithm) {
  // The identifier goes out as text and is parsed again, which exercises both conversions.
  check(algorithm.algorithm.set_value(algorithm.algorithm.display()));
}

void rewrite(JEXASNx500Name& name) {
  for (JEXASNRDN& rdn : name) {
    // Setting the type to itself is enough to make the attribute, and the name around it, encode
    // anew.
    for (JEXASNAVA& attribute : rdn) check(attribute.type.set_value(attribute.type.get_value()));
  }
}

void rewrite(JEXASNTarnTime& time) {
  // A few certificates break the rule for choosing the type.
  if (time.utcTime.is_present()) check(time.add_seconds(0));
}

// Does nothing for an extension with another identifier, so the caller can try one type after
// another without a switch.
template <class Value>
void expectReadsAs(const JEXASNx509Extension& extension, const Oid& id) {
  if (extension.extnID != id) return;
  EXPECT_EQ(statusOfReading<Value>(extension.extnValue.get_value()), AsnStatus::Ok)
      << extension.extnID.display();
}

void rewrite(JEXASNx509Extensions& extensions) {
  for (JEXASNx509Extension& extension : extensions) {
    // An explicit FALSE is set here for extensions that are not critical, and the encoder must
    // still leave it out as the default.
    extension.critical.set_value(extension.critical.get_value());
    extension.extnValue.set_value(extension.extnValue.get_value());
    expectReadsAs<JEXASNXAuthorityKeyID>(extension, VALUE_AuthorityKeyIdentifier);
    expectReadsAs<JEXASNXBasicConstraints>(extension, VALUE_BasicConstraints);
    expectReadsAs<JEXASNXKeyUsage>(extension, VALUE_KeyUsage);
    expectReadsAs<JEXASNXNameConstraints>(extension, VALUE_NameConstraints);
    expectReadsAs<JEXASNGeneralNames>(extension, VALUE_SubjectAlternativeName);
    expectReadsAs<JEXASNSequenceOf<JEXASNPolicyInformation>>(extension, VALUE_CertificatePolicies);
    expectReadsAs<JEXASNSequenceOf<JEXASNDistributionPoint>>(extension, VALUE_CRLDistributionPoints);
    expectReadsAs<JEXASNSequenceOf<JEXASNAccessDescription>>(extension, VALUE_AuthorityInfoAccess);
  }
}

void rewrite(JEXASNx509Certificate& certificate) {
  JEXASNTBSCertificate& tbs = certificate.tbsCertificate;
  check(tbs.version.set_value(tbs.version.get_value()));
  // A serial number can be longer than 64 bits, so its raw contents are passed instead of a
  // number.
  tbs.serialNumber.set_value_strict(tbs.serialNumber.get_contents());
  rewrite(tbs.signature);
  rewrite(tbs.issuer);
  rewrite(tbs.validity.notBefore);
  rewrite(tbs.validity.notAfter);
  rewrite(tbs.subject);
  rewrite(tbs.subjectPublicKeyInfo.algorithm);
  // A certificate without extensions passes through here with an empty list, which must not appear
  // in the output.
  rewrite(*tbs.extensions);
}

void rewrite(JEXASNCertificateList& crl) {
  JEXASNTBSCertList& tbs = crl.tbsCertList;
  rewrite(tbs.issuer);
  rewrite(tbs.thisUpdate);
  rewrite(tbs.nextUpdate);
  rewrite(*tbs.crlExtensions);
  // The entries are changed in a separate typed list, which is then copied back through its
  // encoding.
  JEXASNRevokedCertificates revoked;
  KMLYR_CopyByDER(revoked, tbs.revokedCertificates);
  for (JEXASNRevokedCertificate& entry : revoked) {
    rewrite(entry.revocationDate);
    rewrite(entry.crlEntryExtensions);
  }
  // A CRL that revokes nothing has no such field, so an empty list is not copied back.
  if (revoked.size() > 0) KMLYR_CopyByDER(tbs.revokedCertificates, revoked);
}

// Makes two passes over one file. The first compares the bytes kept from reading, after a copy;
// the second compares what the encoders produce once rewrite() has set the values anew. The second
// can succeed for DER input alone, since the encoders write no other form.
template <class T>
void expectSameBytesBack(const JEXBuffer& encoding) {
  T object;
  KMLYR_CopyByDER(object, decode<T>(encoding));
  EXPECT_EQ(der(object), encoding);
  rewrite(object);
  // Without this check the last comparison could be answered from the kept bytes and would test
  // nothing new.
  EXPECT_FALSE(object.is_encoding_valid());
  EXPECT_EQ(der(object), encoding);
}

TEST(Pkits, EveryCertificateAndCrlComesBackByteForByte) {
  const auto certificates = filesIn(vectorFile("x509/PKITS_data/certs"));
  const auto crls = filesIn(vectorFile("x509/PKITS_data/crls"));
  // The lower bounds catch an empty or incomplete folder, with which the loops below would pass
  // without checking much.
  EXPECT_GT(certificates.size(), 400U);
  EXPECT_GT(crls.size(), 170U);
  for (const std::string& file : certificates) {
    SCOPED_TRACE(file);
    expectSameBytesBack<JEXASNx509Certificate>(readBytes(file));
  }
  for (const std::string& file : crls) {
    SCOPED_TRACE(file);
    expectSameBytesBack<JEXASNCertificateList>(readBytes(file));
  }
}

TEST(Pkits, NoPartOfACertificateIsACertificate) {
  JEXBuffer encoding = readBytes(vectorFile("x509/PKITS_data/certs/GoodCACert.crt"));
  // Starts with no bytes at all and stops one short of the complete certificate. A cut inside a
  // nested value must be reported as truncation too, not as a wrong tag.
  for (size_t size = 0; size < encoding.size(); ++size) {
    ASSERT_EQ(statusOfReading<JEXASNx509Certificate>(JEXBuffer(encoding.get().first(size))),
              AsnStatus::Truncated);
  }
  encoding.append(0);
  EXPECT_EQ(statusOfReading<JEXASNx509Certificate>(encoding), AsnStatus::TrailingData);
}

class RealFiles : public InWorkspace {
 protected:
  // Leaves key.pem, cert.pem and cert.der in the working directory, where the commands of the
  // tests expect them.
  static void makeSigner(const std::string& options = "-newkey ec -pkeyopt ec_paramgen_curve:P-256") {
    openssl("req -x509 -nodes -keyout key.pem -out cert.pem -subj /CN=signer " + options);
    openssl("x509 -in cert.pem -outform der -out cert.der");
  }

  /// Decodes what the command writes, and expects the same bytes back.
  template <class T>
  static T madeBy(const std::string& command) {
    // The output options are appended here, so a command must not bring its own. Each call
    // overwrites made.der.
    openssl(command + " -outform der -out made.der");
    const JEXBuffer encoding = readBytes("made.der");
    auto object = decode<T>(encoding);
    // The encoding is taken from a copy, so copying must preserve the original bytes even where
    // they are BER.
    EXPECT_EQ(der(T(object)), encoding) << command;
    return object;
  }
};

TEST_F(RealFiles, EveryRootOfTheSystemComesBackByteForByte) {
  // Drops the PEM header and footer lines and decodes the rest, which leaves a DER file for each
  // root in the working directory.
  runCommand(
      "for root in /usr/share/ca-certificates/mozilla/*.crt; do"
      "  grep -v -e ----- \"$root\" | base64 -di > \"$(basename \"$root\")\"; done");
  const auto roots = filesIn(".");
  EXPECT_GT(roots.size(), 100U);
  for (const std::string& file : roots) {
    SCOPED_TRACE(file);
    expectSameBytesBack<JEXASNx509Certificate>(readBytes(file));
  }
}

TEST_F(RealFiles, RequestsAreReadAndCertificatesAreNotTakenForThem) {
  makeSigner();
  const auto request = madeBy<JEXASNCertificationRequest>(
      "req -new -key key.pem -subj /O=Acme/CN=host -addext subjectAltName=DNS:a.example,IP:10.0.0.1");
  const JEXASNCertificationRequestInfo& info = request.certificationRequestInfo;
  EXPECT_EQ(info.subject.getRFC2253String(), "CN=host,O=Acme");

  JEXASNx509Extensions extensions;
  JEXASNUtility::extensionsFromAttributes(*info.attributes, extensions);
  const JEXASNx509Extension* alternative =
      JEXASNUtility::getExtension(extensions, VALUE_SubjectAlternativeName);
  ASSERT_NE(alternative, nullptr);
  const auto names = decode<JEXASNGeneralNames>(alternative->extnValue.get_value());
  EXPECT_EQ(names[0].dNSName->get_value_C(), "a.example");
  EXPECT_EQ(JEXBuffer(names[1].iPAddress->get_value()), fromHex("0a000001"));

  // Reads the request that the previous call left in made.der, and the certificate then takes its
  // place.
  const auto version1 = madeBy<JEXASNx509Certificate>("x509 -req -inform der -in made.der -key key.pem");
  EXPECT_EQ(version1.tbsCertificate.version.get_value(), JEXASNx509VersionType::V1);
  EXPECT_FALSE(version1.tbsCertificate.extensions.is_present());
  // Version 1 is the harder case. With the version left out, the certificate opens with an INTEGER
  // and a SEQUENCE just as a request does; the difference shows one level deeper, where an object
  // identifier stands in place of a SET.
  EXPECT_EQ(statusOfReading<JEXASNCertificationRequest>(der(version1)), AsnStatus::UnexpectedTag);
  EXPECT_EQ(statusOfReading<JEXASNCertificationRequest>(readBytes("cert.der")), AsnStatus::UnexpectedTag);

  // The tool prints a label, an equals sign and Base64 text. Taking field 2 and what follows keeps
  // equals signs that pad the end.
  runCommand(
      "openssl spkac -key key.pem -challenge hello -digest sha256 | cut -d= -f2- | base64 -d > spkac.der");
  const auto spkac = decode<JEXASNSignedPublicKeyAndChallenge>(readBytes("spkac.der"));
  EXPECT_EQ(spkac.publicKeyAndChallenge.challenge.get_value_C(), "hello");
  EXPECT_EQ(spkac.publicKeyAndChallenge.spki.compare(info.subjectPKInfo), 0);
}

TEST_F(RealFiles, SignedDataInBerYieldsItsContentAndCertificate) {
  makeSigner();
  const std::string content(10000, 'x');
  writeText("content", content);
  // With -keyid the signer is named by key identifier instead of issuer and serial number, so both
  // forms get read.
  for (const std::string tool : {"smime", "cms -keyid"}) {
    const auto message = madeBy<JEXASNPKCS7>(
        tool + " -sign -stream -nodetach -binary -in content -signer cert.pem -inkey key.pem");
    // The byte after the tag is the first length octet, and 0x80 there marks an indefinite length.
    // The check makes sure that the test really covers BER.
    ASSERT_EQ(message.get_encoding()[1], 0x80) << "not of indefinite length";
    const JEXASNPKCS7SignedData& signedData = message.content->signedData;
    EXPECT_EQ(asText(signedData.contentInfo.content->data.get_value()), content);
    ASSERT_EQ(signedData.certificates->size(), 1U);
    EXPECT_EQ(der(signedData.certificates.value[0]), readBytes("cert.der"));
    EXPECT_EQ(signedData.signerInfos.size(), 1U);
  }
}

TEST_F(RealFiles, EachContentTypeSelectsItsAlternative) {
  makeSigner("-newkey rsa:1024");
  // The number is the index of the alternative that the content type must select. Encryption with
  // GCM yields a content type that PKCS #7 does not have, so no alternative is selected and the
  // content is kept in anyContent.
  const std::pair<std::string, int> cases[] = {
      {"cms -data_create", 0},
      {"cms -EncryptedData_encrypt -aes128 -secretkey 000102030405060708090a0b0c0d0e0f", 1},
      {"cms -digest_create", 2},
      {"cms -encrypt -aes128 -recip cert.pem", 4},
      {"cms -encrypt -aes-128-gcm -recip cert.pem", JEXASNChoice::kNone},
  };
  for (const auto& [command, alternative] : cases) {
    // The certificate file is merely some content to wrap, whatever the command does with it.
    const auto message = madeBy<JEXASNPKCS7>(command + " -stream -in cert.pem");
    EXPECT_EQ(message.content->selected(), alternative) << command;
    EXPECT_EQ(message.anyContent.is_present(), alternative == JEXASNChoice::kNone) << command;
  }
}

TEST_F(RealFiles, AMessageOfCertificatesIsBuiltAsOpenSslBuildsIt) {
  makeSigner();
  JEXASNSignedDataContentInfo message;
  message.contentType.set_value(VALUE_PKCS7SignedDataID);
  message.content->version.set_value(1);
  message.content->contentInfo.contentType.set_value(VALUE_PKCS7DataID);
  KMLYR_SetDEREncoding(readBytes("cert.der"), *message.content->certificates->add_child());
  // The digest algorithms and signer infos were not touched above, yet they are required sets and
  // must be written empty for the bytes to agree.
  EXPECT_EQ(der(message), der(madeBy<JEXASNPKCS7>("crl2pkcs7 -nocrl -certfile cert.pem")));
}

TEST_F(RealFiles, KeysAndPssParametersAreRead) {
  // Hash and salt length differ from the defaults SHA-1 and 20, so the checks below cannot be met
  // by defaults. The key is just large enough for comfort: 48 + 48 + 2 = 98 bytes fit into the 128
  // of the modulus.
  makeSigner("-newkey rsa:1024 -sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48");
  const auto certificate = decode<JEXASNx509Certificate>(readBytes("cert.der"));
  const auto pss = decode<JEXASNRSASSAPssParms>(certificate.signatureAlgorithm.parameters.get_value());
  EXPECT_TRUE(pss.hashAlgorithm->algorithm == VALUE_SHA384DigestAlgorithm);
  EXPECT_EQ(der(pss.maskGenAlgorithm->parameters), der(*pss.hashAlgorithm));
  EXPECT_EQ(pss.saltLength->get_value(), 48);
  // The field is left out of the encoding when it has its default, so this 1 is supplied by the
  // object.
  EXPECT_EQ(pss.trailerField->get_value(), 1);

  const auto key = madeBy<JEXASNPrivateKeyInfo>("pkcs8 -topk8 -nocrypt -in key.pem");
  EXPECT_TRUE(key.privateKeyAlgorithm.algorithm == VALUE_RSAEncryption);
  // The octets hold a sequence of integers that starts with the version and the modulus. Entering
  // it and taking the version first leaves the reader at the modulus, which must equal that of the
  // public key.
  JEXASNCBuffer numbers = JEXASNCBuffer(key.privateKey.get_value()).enter();
  EXPECT_EQ(numbers.take_integer(), 0);
  const auto publicKey = decode<JEXASNRSAPublicKey>(
      certificate.tbsCertificate.subjectPublicKeyInfo.subjectPublicKey.get_value());
  EXPECT_EQ(JEXBuffer(numbers.take().encoding), der(publicKey.modulus));

  const auto encrypted =
      madeBy<JEXASNEncryptedPrivateKeyInfo>("pkcs8 -topk8 -in key.pem -passout pass:secret");
  EXPECT_TRUE(encrypted.encryptionAlgorithm.algorithm == VALUE_PBES2);
}

}  // namespace
}  // namespace jex::test
