// Issuing and revoking.
#include <set>

#include "base/base64.h"
#include "issuing/authority.h"
#include "issuing/certificate_assembly.h"
#include "support/token.h"

namespace jex::test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// The file names are fixed, so a second call in one test overwrites the key and request of the
// first. -nodes leaves the key unencrypted, so that openssl asks for no passphrase.
JEXBuffer opensslRequest(const std::string& options = "") {
  openssl(
      "req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -subj /O=Outside/CN=Asker "
      "-outform DER -out request.der " +
      options);
  return readBytes("request.der");
}

// Takes the content octets alone, without tag and length, so that a leading sign octet stays
// visible: the number 255 gives 00ff.
std::string serialOf(ByteView certificate) {
  return JEXUtility::binaryToHexString(
      decode<JEXASNx509Certificate>(certificate).tbsCertificate.serialNumber.get_contents());
}

// Decodes twice, because revokedCertificates holds its list still encoded. The serials keep the
// order of the entries.
std::vector<std::string> serialsIn(ByteView crl) {
  std::vector<std::string> serials;
  const auto list = decode<JEXASNCertificateList>(crl);
  for (const auto& entry :
       decode<JEXASNRevokedCertificates>(list.tbsCertList.revokedCertificates.get_value())) {
    serials.push_back(JEXUtility::binaryToHexString(entry.userCertificate.get_contents()));
  }
  return serials;
}

class Authority : public WithLibrary {
 protected:
  // Has to stand before ca: members are initialised in the order of their declaration, and makeCa
  // needs the open handle.
  const JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
  const JEXBuffer ca = makeCa(db, "CA");
};

TEST_F(Authority, StrictOpensslAcceptsTheChainUntilItIsRevoked) {
  // Sub's key was made with its request and waits in the database. Receiving the certificate joins
  // the two, without which Sub could not sign the leaf below.
  const JEXBuffer intermediate =
      Issue{.extensions = kCaExtensions}.of(db, makeRequest(db, "Sub", JEXKM_SIG_RSA_SHA256));
  ASSERT_OK(receive(db, intermediate));
  const Issue server{.ca = "Sub",
                     .extensions = {.subjectAltNameDns = "www.example.com",
                                    .keyUsage = "digitalSignature",
                                    .extendedKeyUsage = "serverAuth"}};
  const JEXBuffer leaf = server.of(db, opensslRequest());
  writePem("ca.pem", ca);
  writePem("sub.pem", intermediate);
  writePem("leaf.pem", leaf);
  const std::string verify =
      "openssl verify -x509_strict -purpose sslserver -verify_hostname www.example.com -CAfile ca.pem "
      "-untrusted sub.pem ";
  EXPECT_EQ(runCommand(verify + "leaf.pem"), "leaf.pem: OK\n");

  // This CRL lists serial number 1 and not the leaf's, so success shows that openssl accepts the
  // CRL itself. Since -crl_check looks at the leaf alone, a CRL from Sub is enough and none from
  // CA is needed.
  const JEXBuffer first = Revoke{.ca = "Sub", .serial = "0x01"}.in(db);
  writePem("crl.pem", first, "X509 CRL");
  EXPECT_EQ(runCommand(verify + "-crl_check -CRLfile crl.pem leaf.pem"), "leaf.pem: OK\n");
  writePem("crl.pem", Revoke{.ca = "Sub", .serial = "0x" + serialOf(leaf), .earlier = first}.in(db),
           "X509 CRL");
  EXPECT_THAT(tryCommand(verify + "-crl_check -CRLfile crl.pem leaf.pem").output,
              HasSubstr("certificate revoked"));
}

TEST_F(Authority, EveryTextFieldReachesTheCertificate) {
  const Extensions all = {.basicConstraintsCA = "false",
                          .subjectAltNameEmail = "a@example.com",
                          .subjectAltNameIp = "10.0.0.1",
                          .subjectAltNameDns = "example.com",
                          .keyUsage = "keyAgreement",
                          .extendedKeyUsage = "clientAuth",
                          .certificatePolicies = "1.2.3"};
  const auto showsAll = AllOf(
      HasSubstr("CA:FALSE"), HasSubstr("email:a@example.com, IP Address:10.0.0.1, DNS:example.com"),
      HasSubstr("Key Agreement"), HasSubstr("TLS Web Client Authentication"), HasSubstr("Policy: 1.2.3"));
  const JEXBuffer request = makeRequest(db, "Leaf", kEc, all);
  EXPECT_THAT(shownBy("x509", Issue{.useRequestExtensions = true}.of(db, request)), showsAll);
  EXPECT_THAT(shownBy("x509", Issue{.extensions = all}.of(db, request)), showsAll);
}

TEST_F(Authority, AnIdentifierWithCharactersAfterItIsRefusedAsAnUnreadableOne) {
  const JEXBuffer request = opensslRequest();
  const int unreadable = Issue{.extensions = {.extendedKeyUsage = "1.2.x"}}.tryFor(db, request);
  EXPECT_NE(unreadable, JEXKM_OK);
  const Extensions cases[] = {{.extendedKeyUsage = "1.2.3x"},
                              {.certificatePolicies = "1.2.3-4"},
                              {.extendedKeyUsage = "clientAuth, 2.5.29.37.0#"}};
  for (const Extensions& extensions : cases)
    EXPECT_CODE(Issue{.extensions = extensions}.tryFor(db, request), unreadable);
}

TEST_F(Authority, RequestedExtensionsNeedConsentAndYieldToTheCallers) {
  const JEXBuffer request =
      opensslRequest("-addext basicConstraints=CA:TRUE -addext subjectAltName=DNS:asked.example");
  EXPECT_THAT(shownBy("x509", Issue{}.of(db, request)),
              AllOf(HasSubstr("Subject: O = Outside, CN = Asker"), Not(HasSubstr("CA:TRUE")),
                    Not(HasSubstr("asked.example"))));

  // With consent the two sets are merged by type: the caller's CA:FALSE replaces the requested
  // CA:TRUE, while the alternative name, which the caller leaves out, comes from the request.
  const JEXBuffer granted =
      Issue{.extensions = {.basicConstraintsCA = "false"}, .useRequestExtensions = true}.of(db, request);
  EXPECT_THAT(shownBy("x509", granted),
              AllOf(HasSubstr("CA:FALSE"), Not(HasSubstr("CA:TRUE")), HasSubstr("asked.example")));
}

TEST_F(Authority, CertificateIsIssuedAnewUnderItsOwnVersion) {
  const TestCert foreign = TestCert::selfSigned(leafSpec("Foreign").with("subjectAltName=DNS:kept.example"));
  // Asks for version 1, yet the result shows version 3 once extensions are kept, as X.509 allows
  // them in version 3 alone.
  const auto reissue = [&](bool keepExtensions) {
    return outputOf([&](auto... out) {
      return JEXKM_IssueCertSigExt(db, foreign.der.data(), lengthOf(foreign.der), "CA", JEXKM_CERT_V1,
                                   nullptr, 0, kEc, nullptr, 0, keepExtensions, "new.pem", true, out...);
    });
  };
  EXPECT_THAT(shownBy("x509", reissue(false)), Not(HasSubstr("kept.example")));
  const JEXBuffer certificate = reissue(true);
  EXPECT_THAT(shownBy("x509", certificate), AllOf(HasSubstr("Version: 3"), HasSubstr("kept.example")));
  EXPECT_EQ(shownBy("x509", certificate, "-pubkey"), shownBy("x509", foreign.der, "-pubkey"));
  writePem("ca.pem", ca);
  EXPECT_EQ(openssl("verify -x509_strict -CAfile ca.pem new.pem"), "new.pem: OK\n");
  // No days mean a year.
  EXPECT_EQ(tryCommand("openssl x509 -in new.pem -checkend $((364 * 86400))").status, 0);
  // -checkend succeeds if the certificate is still valid after that many seconds. 364 days are
  // 31,449,600 seconds and 366 days 31,622,400, so the two calls enclose a year of 365 days.
  EXPECT_NE(tryCommand("openssl x509 -in new.pem -checkend $((366 * 86400))").status, 0);
}

// This extension can name the signer's certificate by issuer name and serial number. If these
// stayed after another CA had signed, openssl would look for the wrong signer and the chain would
// fail, so they may survive only where they fit the real one.
TEST_F(Authority, AnAuthorityKeyIdentifierNamesNoCertificateButTheSigners) {
  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  ASSERT_OK(insertKey(db, "Root", root));
  const TestCert moved = root.issue(leafSpec("Moved").with("authorityKeyIdentifier=keyid,issuer:always"));
  JEXASNx509Extensions named;
  named.add_child()->assign(
      *JEXASNUtility::getExtension(*decode<JEXASNx509Certificate>(moved.der).tbsCertificate.extensions,
                                   JEXASNOID::VALUE_AuthorityKeyIdentifier));
  const JEXBuffer givenExtensions = JEXASNUtility::getDEREncoding(named);
  const JEXBuffer request = opensslRequest();
  writePem("ca.pem", ca);
  writePem("root.pem", root.der);

  const auto issue = [&](const char* by, ByteView input, ByteView extensions, bool useInputs) {
    return JEXKM_IssueCertSigExt(db, input.data(), lengthOf(input), by, JEXKM_CERT_V3, "", 0, kEc,
                                 extensions.data(), lengthOf(extensions), useInputs, "new.pem", true, nullptr,
                                 nullptr);
  };
  // Each make runs when the loop reaches it and overwrites new.pem, so a case must be checked
  // before the next begins. A self-signed certificate is its own anchor, hence new.pem in the last
  // case.
  const struct {
    const char* what;
    std::function<int()> make;
    const char* anchor;
    bool keepsIssuerAndSerial;
  } cases[] = {
      {"re-issued by another CA", [&] { return issue("CA", moved.der, {}, true); }, "ca.pem", false},
      {"re-issued by its own CA", [&] { return issue("Root", moved.der, {}, true); }, "root.pem", true},
      {"given by the caller", [&] { return issue("CA", request, givenExtensions, false); }, "ca.pem", false},
      {"given to a root",
       [&] {
         return JEXKM_CreateSelfSignedCertSigExt(db, "Own", false, JEXKM_CERT_V3, 0, Subject("Own"), 30, kEc,
                                                 givenExtensions.data(), lengthOf(givenExtensions), "new.pem",
                                                 true);
       },
       "new.pem", false},
  };
  for (const auto& [what, make, anchor, keepsIssuerAndSerial] : cases) {
    ASSERT_OK(make()) << what;
    EXPECT_EQ(tryCommand(std::string("openssl verify -CAfile ") + anchor + " new.pem").output,
              "new.pem: OK\n")
        << what;
    EXPECT_EQ(
        openssl("x509 -in new.pem -noout -ext authorityKeyIdentifier").find("DirName:") != std::string::npos,
        keepsIssuerAndSerial)
        << what;
  }
}

// A request proves possession of its key by its signature. Diffie-Hellman and Kyber keys cannot
// make one, so these two requests are let through.
TEST_F(Authority, OnlyAKeyThatCannotSignGoesWithoutASignature) {
  const JEXBuffer signedRequest = opensslRequest();
  const JEXBuffer dh = makeRequest(db, "DH", JEXKM_SIG_DIFFIE_HELLMAN);
  const JEXBuffer kyber = makeRequest(db, "Kyber", JEXKM_SIG_KYBER);
  EXPECT_OK(Issue{}.tryFor(db, dh));
  EXPECT_OK(Issue{}.tryFor(db, kyber));

  const auto naming = [](ByteView der, const Oid& algorithm) {
    auto request = decode<JEXASNCertificationRequest>(der);
    request.signatureAlgorithm.algorithm.set_value(algorithm);
    return JEXASNUtility::getDEREncoding(request);
  };
  // The exemption depends on the key and the named algorithm together. An EC key that claims
  // Diffie-Hellman or Kyber is refused, as are a DH key that claims Kyber and a Kyber key that
  // claims ECDSA.
  for (const JEXBuffer& forged :
       {withBrokenSignature(signedRequest), naming(signedRequest, JEXASNOID::VALUE_DiffieHellman),
        naming(signedRequest, JEXASNOID::VALUE_JEX_Kyber), naming(dh, JEXASNOID::VALUE_JEX_Kyber),
        naming(kyber, JEXASNOID::VALUE_EC_ecdsa_with_SHA256)}) {
    EXPECT_CODE(Issue{}.tryFor(db, forged), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  }
}

// Keyless is Root's certificate stored without its private key, and Orphan is a CA that Root
// issued. Orphan can sign as long as Keyless completes its chain, and fails once that is deleted.
TEST_F(Authority, RefusesToIssueWithEachCauseItsOwnCode) {
  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  ASSERT_OK(storeCa(db, "Keyless", root));
  ASSERT_OK(insertKey(db, "Orphan", root.issue(caSpec("Orphan"))));
  const JEXBuffer request = opensslRequest();
  EXPECT_OK(Issue{.ca = "Orphan"}.tryFor(db, request));
  EXPECT_CODE(Issue{.ca = "Keyless"}.tryFor(db, request), JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL);
  ASSERT_OK(JEXKM_DeleteKey(db, "Keyless"));
  EXPECT_CODE(Issue{.ca = "Orphan"}.tryFor(db, request), JEXKM_ERR_INVALID_CERT_CHAIN);

  EXPECT_CODE(Issue{}.tryFor(db, {}), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(Issue{}.tryFor(db, request.get().first(100)), JEXKM_ERR_ASN);
  EXPECT_CODE(Issue{}.tryFor(db, root.crl()), JEXKM_ERR_ASN);
  // INT_MAX days are over five million years, beyond the four-digit years that a certificate can
  // express.
  EXPECT_CODE(Issue{.days = INT_MAX}.tryFor(db, request), JEXKM_ERR_INVALID_CERT_DATE);
  EXPECT_CODE(Issue{.code = JEXKM_SIG_RSA_SHA256}.tryFor(db, request), JEXKM_ERR_CRYPTO_ALGORITHM);

  const auto issue = [&](uint32_t version, const char* file, uint8_t** der, uint32_t* derLen) {
    return JEXKM_IssueCertSig(db, request.data(), lengthOf(request), "CA", version, "", 1, kEc, file, false,
                              der, derLen);
  };
  OutBuffer out;
  EXPECT_CODE(issue(JEXKM_CERT_V3, nullptr, nullptr, &out.length), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(issue(JEXKM_CERT_V3, "x", &out.data, nullptr), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(issue(3, "x", nullptr, nullptr), JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION);
  // Opening /dev/full works but writing to it fails, while missing/x cannot be opened because its
  // directory does not exist. Hence the two different codes.
  EXPECT_CODE(issue(JEXKM_CERT_V3, "/dev/full", nullptr, nullptr), JEXKM_ERR_FILE_WRITE);
  // The file fails, but the certificate has been handed out all the same, as the next check reads
  // it from out. An error code here does not mean that the buffer is empty.
  EXPECT_CODE(issue(JEXKM_CERT_V3, "missing/x", &out.data, &out.length), JEXKM_ERR_FILE_OPEN_TO_WRITE);
  EXPECT_THAT(shownBy("x509", out.bytes(), "-subject"), HasSubstr("Asker"));
}

TEST_F(Authority, AnExpiredOrRevokedCaIssuesNothing) {
  const JEXBuffer request = opensslRequest();
  // Minus one day puts the end of validity in the past.
  ASSERT_OK(JEXKM_CreateSelfSignedCertWithExtensions(db, "Expired", JEXKM_CERT_V3, 0, Subject("Expired"), -1,
                                                     kEc, &kCaExtensions, nullptr, nullptr));
  EXPECT_CODE(Issue{.ca = "Expired"}.tryFor(db, request), JEXKM_ERR_VALIDATION_KEY_VALIDITY);

  ASSERT_OK(receive(db, Issue{.extensions = kCaExtensions}.of(db, makeRequest(db, "Sub"))));
  EXPECT_OK(Issue{.ca = "Sub"}.tryFor(db, request));
  // Revoke returns the CRL to the caller, and storing it is a step of its own. After that, issuing
  // through a newly opened handle finds Sub revoked.
  storeItem(db, JEXCrlItem(decode<JEXASNCertificateList>(Revoke{.label = "Sub"}.in(db)), "CRL"));
  EXPECT_CODE(Issue{.ca = "Sub"}.tryFor(openDatabase("keys.kdb"), request), JEXKM_ERR_CERT_REVOKED);
}

// A key certified for RSA-PSS must sign requests, certificates and CRLs with PSS. Each of the
// three is first made with success and then refused with the other RSA algorithm.
TEST_F(Authority, AKeyForPssOnlySignsInNoOtherWay) {
  writePem("pss.pem", makeCa(db, "PSS", JEXKM_SIG_PSS_KEY_SHA256));
  const JEXBuffer renewal = outputOf(
      [&](auto... out) { return JEXKM_ReCreateCertReqSig(db, "PSS", JEXKM_SIG_BY_KEY, nullptr, out...); });
  EXPECT_THAT(shownBy("req", renewal, "-verify"), HasSubstr("verify OK"));
  const JEXBuffer request = opensslRequest();
  writePem("leaf.pem", Issue{.ca = "PSS"}.of(db, request));
  writePem("crl.pem", Revoke{.ca = "PSS", .serial = "1"}.in(db), "X509 CRL");
  EXPECT_EQ(openssl("verify -CAfile pss.pem -crl_check -CRLfile crl.pem leaf.pem"), "leaf.pem: OK\n");

  constexpr JEXKM_SignatureAlgorithm kOther = JEXKM_SIG_RSA_SHA256;
  // The added parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_CODE((Issue{.ca = "PSS", .code = kOther}.tryFor(db, request)), JEXKM_ERR_CRYPTO_ALGORITHM);
  EXPECT_CODE((Revoke{.ca = "PSS", .serial = "1", .code = kOther}.tryIn(db)), JEXKM_ERR_CRYPTO_ALGORITHM);
  EXPECT_CODE(JEXKM_ReCreateCertReqSig(db, "PSS", kOther, "renewal.arm", nullptr, nullptr),
              JEXKM_ERR_CRYPTO_ALGORITHM);
}

// A serial is read as a number if 0x is followed by an even count of hexadecimal digits, and
// otherwise as characters. So 12 gives 31 32, and the odd 0x123 gives 30 78 31 32 33, the prefix
// included. For 0x12zz, even but not hexadecimal, just the characters after the prefix count.
TEST_F(Authority, WritesACallersSerialAlikeInCertificateAndCrl) {
  // The octets become a positive DER integer: surplus zeros go, as in 7f from 00007F, and a zero
  // is put before a first octet of 80 or more, as in 00ff01. At most 64 octets are used, so the
  // last two cases end at 128 hexadecimal digits.
  const std::pair<std::string, std::string> cases[] = {
      {"0x0102", "0102"},
      {"0xff01", "00ff01"},
      {"0x00007F", "7f"},
      {"12", "3132"},
      {"\xC3\xA9", "00c3a9"},
      {"0x123", "3078313233"},
      {"0X12", "30583132"},
      {"0x", "3078"},
      {"0x12zz", "31327a7a"},
      {std::string(100, 'D'), std::string(128, '4')},
      {"0x" + std::string(200, '1'), std::string(128, '1')},
  };
  const JEXBuffer request = opensslRequest();
  for (const auto& [text, contents] : cases) {
    EXPECT_EQ(serialOf(Issue{.serial = text.c_str()}.of(db, request)), contents) << text;
    EXPECT_EQ(serialsIn(Revoke{.serial = text}.in(db)), std::vector{contents}) << text;
  }
}

TEST_F(Authority, RandomSerialsAreEightOctetsOfValidDer) {
  constexpr uint8_t kSignBit = 0x80;
  std::set<std::string> seen;
  for (int draw = 0; draw < 5000; ++draw) {
    JEXASNInteger serial;
    KMLYR_MakeRandSerial(serial);
    const ByteView octets = serial.get_contents();
    ASSERT_EQ(octets.size(), 8u);
    // A first octet of 80 or more would make the number negative. A first octet of 00 is allowed
    // just before such an octet: 00 9c is the shortest form, 00 1c is not.
    ASSERT_TRUE(octets[0] < kSignBit && (octets[0] != 0 || octets[1] >= kSignBit));
    // Among roughly 2^63 values, a repeat in 5000 draws has a chance of about one in 10^12, so bad
    // luck hardly explains one.
    ASSERT_TRUE(seen.emplace(asText(octets)).second);
  }
}

TEST_F(Authority, CertifiesTheKeyOfAnOpensslSpkac) {
  openssl("genpkey -algorithm RSA -out key.pem");
  openssl("pkey -in key.pem -pubout -outform DER -out public.der");
  const std::string line = openssl("spkac -key key.pem -digest sha256 -challenge 'prove it'");
  // openssl prints a name, an equals sign and the base64 text. Padding at the end uses the same
  // sign, so the cut is made at the first.
  const JEXBuffer spkac = JEXKRYUtility::decodeData_BASE64(asBytes(line.substr(line.find('=') + 1)));

  OutBuffer key, signature;
  OutBuffer<char> challenge;
  const auto decodeFirst = [&](uint32_t length) {
    return JEXKM_DecodeSignedPublicKeyAndChallenge(spkac.data(), length, &key.data, &key.length,
                                                   &challenge.data, &signature.data, &signature.length);
  };
  // Set beforehand, so that the zero found after the failed calls shows that they reset it.
  key.length = 1;
  EXPECT_CODE(decodeFirst(0), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(decodeFirst(lengthOf(spkac) - 1), JEXKM_ERR_ASN);
  EXPECT_EQ(key.length, 0u);
  // Without a place for the key's length the call still succeeds but leaves key.data null, so a
  // caller has to pass both.
  EXPECT_OK(JEXKM_DecodeSignedPublicKeyAndChallenge(spkac.data(), lengthOf(spkac), &key.data, nullptr,
                                                    nullptr, nullptr, nullptr));
  EXPECT_EQ(key.data, nullptr);
  ASSERT_OK(decodeFirst(lengthOf(spkac)));
  EXPECT_EQ(key.bytes(), readBytes("public.der"));
  EXPECT_STREQ(challenge.data, "prove it");
  // openssl makes a 2048-bit RSA key by default, so the signature has 2048 / 8 = 256 octets. It is
  // the last field of the SPKAC.
  EXPECT_EQ(signature.bytes(), JEXBuffer(spkac.get().last(256)));

  constexpr uint8_t kSerial[] = {0x00, 0x00, 0xFF};
  ASSERT_OK(JEXKM_IssueCertWithSubjectInfoSig(db, Subject("Browser"), key.data, key.length, "CA",
                                              JEXKM_CERT_V3, kSerial, sizeof kSerial, 1, kEc, "browser.der",
                                              false, nullptr, nullptr));
  EXPECT_EQ(serialOf(readBytes("browser.der")), "00ff");
  EXPECT_EQ(shownBy("x509", readBytes("browser.der"), "-subject -pubkey"),
            "subject=CN = Browser\n" + openssl("pkey -in key.pem -pubout"));
  writePem("ca.pem", ca);
  EXPECT_EQ(openssl("verify -x509_strict -CAfile ca.pem browser.der"), "browser.der: OK\n");
}

TEST_F(Authority, CrlGrowsFromAnEarlierOneWithItsOwnExtensions) {
  const TestCert other = TestCert::selfSigned(caSpec("Other"));
  ASSERT_OK(receive(db, Issue{.serial = "0x77"}.of(db, makeRequest(db, "Leaf"))));
  const JEXBuffer reason = JEXUtility::hexStringToBinary("300c300a0603551d1504030a0101");
  const JEXBuffer number = JEXUtility::hexStringToBinary("300c300a0603551d140403020109");
  const Extensions entry = {.der = reason.data(), .derLen = lengthOf(reason)};
  const Extensions whole = {.der = number.data(), .derLen = lengthOf(number)};

  // The label leads to the serial 77 of the stored certificate. The earlier list comes from
  // another CA: its entries 5 and 6 are taken over and come first, but the new CRL names CA as
  // issuer.
  const JEXBuffer crl = Revoke{.label = "Leaf",
                               .earlier = other.crl({.revoked = {5, 6}}),
                               .entryExtensions = &entry,
                               .crlExtensions = &whole,
                               .file = "crl.der"}
                            .in(db);
  EXPECT_EQ(serialsIn(crl), (std::vector<std::string>{"05", "06", "77"}));
  EXPECT_EQ(readBytes("crl.der"), crl);
  EXPECT_THAT(shownBy("crl", crl), AllOf(HasSubstr("Version 2"), HasSubstr("Issuer: CN = CA"),
                                         HasSubstr("Key Compromise"), ContainsRegex("CRL Number: *\n +9\n")));
  const auto list = decode<JEXASNCertificateList>(crl);
  EXPECT_EQ(list.tbsCertList.nextUpdate.get_value() - list.tbsCertList.thisUpdate.get_value(),
            7 * 24 * 60 * 60);

  // With both given, the serial counts and not the label, so the CRL lists 01 and not 77. The
  // earlier list adds no entries.
  const JEXBuffer plain =
      Revoke{.label = "Leaf", .serial = "0x01", .earlier = other.crl(), .file = "crl.pem", .armour = true}.in(
          db);
  EXPECT_EQ(serialsIn(plain), std::vector<std::string>{"01"});
  EXPECT_THAT(shownBy("crl", plain), Not(HasSubstr("extensions")));
  EXPECT_THAT(readText("crl.pem"), StartsWith("-----BEGIN CRL-----\n"));
}

TEST_F(Authority, RefusesToRevokeWithEachCauseItsOwnCode) {
  // The two day counts are neighbours with different codes: times 24 hours, 89,478,485 gives
  // 2,147,483,640, which a signed 32-bit int can hold, and 89,478,486 gives 2,147,483,664, which
  // it cannot.
  const std::pair<Revoke, int> cases[] = {
      {{}, JEXKM_ERR_NULL_PARAMETER},
      {{.ca = "", .serial = "1"}, JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL},
      {{.ca = "Other", .serial = "1"}, JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL},
      {{.label = "Other"}, JEXKM_ERR_UNKNOWN},
      {{.serial = "1", .earlier = ca}, JEXKM_ERR_ASN},
      {{.serial = "1", .days = 89'478'485}, JEXKM_ERR_INVALID_CERT_DATE},
      {{.serial = "1", .days = 89'478'486}, JEXKM_ERR_NULL_PARAMETER},
      {{.serial = "1", .file = "missing/crl"}, JEXKM_ERR_FILE_OPEN_TO_WRITE},
      {{.serial = "1", .file = "/dev/full", .armour = true}, JEXKM_ERR_FILE_WRITE},
  };
  for (const auto& [revoke, code] : cases) EXPECT_CODE(revoke.tryIn(db), code);

  const auto revoke = [&](const char* label, uint32_t labelLen, const char* file, uint32_t fileLen) {
    return JEXKM_RevokeCert(db, nullptr, 0, "CA", 2, label, labelLen, nullptr, 0, 1, kEc, nullptr, nullptr, 0,
                            file, fileLen, 0, nullptr, nullptr);
  };
  EXPECT_CODE(revoke("CA", 2, "crl", 0), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(revoke("CA", 0, "crl", 3), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists("crl"));
  // The length decides and not the terminating null: the first three characters of crl.der name
  // the file crl.
  EXPECT_OK(revoke("CA", 2, "crl.der", 3));
  EXPECT_TRUE(std::filesystem::exists("crl"));
}

class CaChoice : public WithDatabase {};
ON_EACH_DATABASE_KIND(CaChoice);

// Where isLyr() holds, a missing label means the default key, and without a default issuing fails
// even with two CAs present. In the other databases the first CA signs, and making Zwölf the
// default does not change that. An empty database gives the same code in both.
TEST_P(CaChoice, WithoutALabelIsTheDefaultKeyOrTheFirst) {
  const Issue unnamed{.ca = nullptr};
  const JEXBuffer request = opensslRequest();
  EXPECT_CODE(unnamed.tryFor(db, request), JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL);
  makeCa(db, "First");
  makeCa(db, "Zwölf");
  EXPECT_CODE(unnamed.tryFor(db, request), isLyr() ? JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL : JEXKM_OK);
  ASSERT_OK(JEXKM_SetDefaultKeyByLabel(db, "Zwölf"));
  EXPECT_EQ(shownBy("x509", unnamed.of(db, request), "-issuer -nameopt utf8"),
            isLyr() ? "issuer=CN=Zwölf\n" : "issuer=CN=First\n");
}

class AuthorityOnAToken : public WithToken {};

TEST_F(AuthorityOnAToken, IssuesAndRevokes) {
  writePem("ca.pem", makeCa(db, "CA"));
  const JEXBuffer request = makeRequest(db, "Leaf");
  // From here on, the CA and the pending request have to be found in what was stored.
  reopen();
  ASSERT_OK(receive(db, Issue{.ca = nullptr}.of(db, request)));
  EXPECT_OK(validate(db, "Leaf"));
  writePem("leaf.pem", certificateOf(db, "Leaf"));
  writePem("crl.pem", Revoke{.label = "Leaf"}.in(db), "X509 CRL");
  EXPECT_THAT(tryCommand("openssl verify -CAfile ca.pem -crl_check -CRLfile crl.pem leaf.pem").output,
              HasSubstr("certificate revoked"));
}

}  // namespace
}  // namespace jex::test
