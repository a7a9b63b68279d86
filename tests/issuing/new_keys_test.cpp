// Self-signed certificates, and requests new and re-created.
#include "issuing/authority.h"
#include "issuing/recreated_requests.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "registry/open_database.h"

namespace jex::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Holds the arguments of one self-signing call, with defaults that succeed, so a test names just
// what it varies. Designated initialisers must follow the order of these members.
struct SelfSign {
  const char* label = "New";
  uint32_t version = JEXKM_CERT_V3;
  int keySize = 0;
  const char* name = "New";
  int days = 10;
  std::string_view extensions = {};  ///< Hexadecimal.
  const char* file = nullptr;
  bool armour = false;

  int asDefaultOf(JEXKM_DB_HANDLE db) const {
    const JEXBuffer der = JEXUtility::hexStringToBinary(extensions);
    return JEXKM_CreateSelfSignedCertSigExt(db, label, true, version, keySize, Subject(name), days, kEc,
                                            der.data(), lengthOf(der), file, armour);
  }
};

class NewKeys : public WithDatabase {};
ON_EACH_DATABASE_KIND(NewKeys);

// Makes two certificates in turn, so that the second has a default to take over from, and reads
// the outcome back after reopening.
TEST_P(NewKeys, SelfSignedIsStoredTrustedAndTakesOverAsDefault) {
  ASSERT_OK((SelfSign{.label = "First", .name = "First", .file = "first.der"}.asDefaultOf(db)));
  EXPECT_OK(validate(db, "First"));
  const int64_t now = std::time(nullptr);
  ASSERT_OK((
      SelfSign{.extensions = "300d300b0603551d0e04040402abcd", .file = "new.pem", .armour = true}.asDefaultOf(
          db)));
  EXPECT_OK(validate(db, "New"));

  reopen();
  EXPECT_EQ(defaultLabelOf(db), "New");
  EXPECT_FALSE(keyItemOf(db, "First")->isDefault);
  EXPECT_TRUE(keyItemOf(db, "New")->isTrusted);
  EXPECT_EQ(readBytes("first.der"), certificateOf(db, "First"));
  // The caller's subject key identifier AB:CD comes back as the authority's too, because a
  // self-signed certificate is its own issuer.
  EXPECT_THAT(openssl("x509 -in new.pem -noout -ext subjectKeyIdentifier,authorityKeyIdentifier"),
              testing::MatchesRegex(
                  "X509v3 Subject Key Identifier: \n +AB:CD\nX509v3 Authority Key Identifier: \n +AB:CD\n"));

  constexpr int64_t kDay = 24 * 60 * 60;
  const auto certificate = decode<JEXASNx509Certificate>(certificateOf(db, "New"));
  // Validity starts one day before the call and ends ten days after it. Dividing by 3600 turns a
  // difference of less than an hour, to either side, into 0, so a few seconds' delay does no harm.
  EXPECT_EQ((certificate.tbsCertificate.validity.notBefore.get_value() - now + kDay) / 3600, 0);
  EXPECT_EQ((certificate.tbsCertificate.validity.notAfter.get_value() - now - 10 * kDay) / 3600, 0);
}

TEST_P(NewKeys, FailedSelfSigningLeavesTheDatabaseAndItsDefault) {
  ASSERT_OK(SelfSign{.label = "Old"}.asDefaultOf(db));
  makeRequest(db, "Pending");
  // Pending is a mere request, yet its label counts as taken. 3,000,000 days are over 8000 years
  // and would end after the year 9999.
  const std::pair<SelfSign, int> cases[] = {
      {{.label = ""}, JEXKM_ERR_NULL_PARAMETER},
      {{.days = 0}, JEXKM_ERR_NULL_PARAMETER},
      {{.label = "Old"}, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL},
      {{.label = "Pending"}, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL},
      {{.name = ""}, JEXKM_ERR_INVALID_DN_INPUT},
      {{.keySize = -256}, JEXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE},
      {{.version = 3}, JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION},
      {{.extensions = "3003"}, JEXKM_ERR_ASN},
      {{.days = 3'000'000}, JEXKM_ERR_INVALID_CERT_DATE},
      {{.days = INT_MIN}, JEXKM_ERR_INVALID_CERT_DATE},
  };
  // Each case is copied, as the array is const and the file name has to be set. Without that name,
  // the check for new.der at the end would show nothing about these calls.
  for (auto [call, code] : cases) {
    call.file = "new.der";
    EXPECT_CODE(call.asDefaultOf(db), code);
  }
  // Refused only by the store, after the former default was turned off.
  EXPECT_NE(SelfSign{.label = "not UTF-8: \xFF"}.asDefaultOf(db), JEXKM_OK);
  {
    // Makes writing the database fail as on a full disk. The inner scope ends the limit before the
    // checks that follow.
    const FileSizeLimit fullDisk(1);
    EXPECT_NE(SelfSign{}.asDefaultOf(db), JEXKM_OK);
  }
  uint8_t* der = nullptr;
  EXPECT_CODE(JEXKM_CreateSelfSignedCertWithExtensions(db, "New", JEXKM_CERT_V3, 0, Subject("New"), 1, kEc,
                                                       nullptr, &der, nullptr),
              JEXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(defaultLabelOf(db), "Old");

  // A read-only database cannot take the key, and new.der must not exist afterwards either:
  // storing comes before writing the file.
  reopen("ro");
  EXPECT_CODE(SelfSign{.file = "new.der"}.asDefaultOf(db), JEXKM_ERR_DATABASE);
  EXPECT_EQ(labelsOf(db), Labels{"Old"});
  EXPECT_EQ(defaultLabelOf(db), "Old");
  EXPECT_FALSE(std::filesystem::exists("new.der"));
}

// A certificate is stored before its file is written and stays when that fails, whereas a request
// is not kept. The first call cannot simply be repeated after the error, since the label New is
// then taken.
TEST_P(NewKeys, AFileThatFailsKeepsACertificateButNoRequest) {
  EXPECT_CODE(SelfSign{.file = "missing/new.der"}.asDefaultOf(db), JEXKM_ERR_FILE_OPEN_TO_WRITE);
  EXPECT_EQ(labelsOf(db), Labels{"New"});
  EXPECT_CODE(JEXKM_CreateNewCertReqSigExt(db, "Request", 0, Subject("A"), kEc, nullptr, 0, "missing/a.pem",
                                           nullptr, nullptr),
              JEXKM_ERR_FILE_OPEN_TO_WRITE);
  EXPECT_EQ(requestLabelsOf(db), Labels{});
}

TEST_P(NewKeys, RequestCarriesTheCallersAttributesAndKeepsItsKey) {
  const JEXBuffer challenge = JEXUtility::hexStringToBinary("3115301306092a864886f70d01090731060c046f70656e");
  const JEXBuffer request = outputOf([&](auto... out) {
    return JEXKM_CreateNewCertReqSigExt(db, "A", 0, Subject("A"), kEc, challenge.data(), lengthOf(challenge),
                                        "a.pem", out...);
  });
  EXPECT_THAT(readText("a.pem"), StartsWith("-----BEGIN NEW CERTIFICATE REQUEST-----\n"));
  // Takes the armour off, so that the file can be compared byte for byte with the returned buffer.
  openssl("req -in a.pem -outform DER -out a.der");
  EXPECT_EQ(readBytes("a.der"), request);
  EXPECT_THAT(shownBy("req", request, "-text -verify"),
              AllOf(HasSubstr("verify OK"), testing::ContainsRegex("challengePassword +:open")));
  EXPECT_THAT(shownBy("req", makeRequest(db, "B", kEc, {.subjectAltNameDns = "b.example"})),
              HasSubstr("DNS:b.example"));
  EXPECT_THAT(shownBy("req", makeRequest(db, "C")), HasSubstr("(none)"));

  reopen();
  EXPECT_EQ(requestLabelsOf(db), (Labels{"A", "B", "C"}));
  makeCa(db, "CA");
  // The request was stored with its private key, so the certificate still finds that key after the
  // reopening.
  ASSERT_OK(receive(db, Issue{}.of(db, request)));
  EXPECT_OK(validate(db, "A"));
}

TEST_P(NewKeys, FailedRequestStoresAndHandsOutNothing) {
  makeCa(db, "CA");
  // Checks on each failure that the output pointer is still null, so that a caller has nothing to
  // release.
  const auto request = [&](const char* label, const uint8_t* attributes, uint32_t attributesLen) {
    OutBuffer out;
    const int code = JEXKM_CreateNewCertReqSigExt(db, label, 0, Subject("A"), kEc, attributes, attributesLen,
                                                  nullptr, &out.data, &out.length);
    EXPECT_EQ(out.data, nullptr);
    return code;
  };
  constexpr uint8_t kNoSet[] = {0x30, 0x00};
  EXPECT_CODE(request("CA", nullptr, 0), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_CODE(request("A", kNoSet, sizeof kNoSet), JEXKM_ERR_ASN);
  EXPECT_CODE(request("A", nullptr, 2), JEXKM_ERR_NULL_PARAMETER);
  const Extensions unknown = {.keyUsage = "everything"};
  EXPECT_CODE(JEXKM_CreateNewCertReqWithExtensions(db, "A", 0, Subject("A"), kEc, &unknown, nullptr, nullptr),
              JEXKM_ERR_PARAMETER);
  EXPECT_CODE(JEXKM_CreateNewCertReqSigExt(db, "not UTF-8: \xFF", 0, Subject("A"), kEc, nullptr, 0, "a.arm",
                                           nullptr, nullptr),
              JEXKM_ERR_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists("a.arm"));
  reopen("ro");
  EXPECT_CODE(request("A", nullptr, 0), JEXKM_ERR_DATABASE);
  EXPECT_EQ(requestLabelsOf(db), Labels{});
}

TEST_P(NewKeys, RequestsAreMadeAgainForStoredKeys) {
  const JEXBuffer ca = makeCa(db, "CA");
  const JEXBuffer pending = makeRequest(db, "Pending");
  const JEXBuffer unsignedRequest = makeRequest(db, "Kyber", JEXKM_SIG_KYBER);
  ASSERT_OK(storeCa(db, "Keyless", TestCert::selfSigned(caSpec("Keyless"))));
  // Making a request again needs no write access, as the key and the names are read from the
  // store.
  reopen("ro");
  const Extensions names = {.subjectAltNameDns = "again.example"};
  const auto again = [&](const char* label, JEXKM_SignatureAlgorithm code) {
    return outputOf(
        [&](auto... out) { return JEXKM_ReCreateCertReqWithExtensions(db, label, code, &names, out...); });
  };

  // For a key that has a certificate, the caller's algorithm and extensions are used, and the
  // subject is the certificate's.
  const JEXBuffer renewal = again("CA", JEXKM_SIG_ECDSA_SHA384);
  EXPECT_EQ(shownBy("req", renewal, "-pubkey"), shownBy("x509", ca, "-pubkey"));
  EXPECT_THAT(shownBy("req", renewal, "-text -verify"),
              AllOf(HasSubstr("verify OK"), HasSubstr("CN = CA"), HasSubstr("DNS:again.example"),
                    HasSubstr("ecdsa-with-SHA384")));

  // For a pending request the caller's code and extensions play no part: the undefined 13 is
  // accepted, and again.example is missing from the result, which is signed with the same key as
  // before.
  constexpr JEXKM_SignatureAlgorithm kUndefined = 13;
  const JEXBuffer resigned = again("Pending", kUndefined);
  EXPECT_THAT(shownBy("req", resigned, "-text -verify"),
              AllOf(HasSubstr("verify OK"), Not(HasSubstr("again.example"))));
  EXPECT_EQ(shownBy("req", resigned, "-pubkey"), shownBy("req", pending, "-pubkey"));
  // A Kyber key makes no signature that could vary, so the same bytes come back.
  EXPECT_EQ(again("Kyber", kUndefined), unsignedRequest);

  EXPECT_OK(JEXKM_ReCreateCertReqSigExt(db, "CA", kEc, nullptr, 0, "ca.req", nullptr, nullptr));
  EXPECT_THAT(openssl("req -in ca.req -noout -verify"), HasSubstr("verify OK"));
  EXPECT_CODE(JEXKM_ReCreateCertReqSig(db, "CA", kEc, nullptr, nullptr, nullptr), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(JEXKM_ReCreateCertReqSig(db, "Keyless", kEc, "x", nullptr, nullptr), JEXKM_ERR_REQKEYDB_NULL);
  EXPECT_CODE(JEXKM_ReCreateCertReq(db, "CA", "x", nullptr, nullptr), JEXKM_ERR_CRYPTO_ALGORITHM);
}

using KeyRecords = WithLibrary;

// Works on a record from the store instead of a handle and a label, so the password has to be
// passed with each call.
TEST_F(KeyRecords, GiveARequestWithTheirPassword) {
  const JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
  makeCa(db, "CA", JEXKM_SIG_RSA_SHA256);
  ASSERT_OK(storeCa(db, "Keyless", TestCert::selfSigned(caSpec("Keyless"))));
  const auto record = [&](const char* label) {
    return OpenDatabase(db).entry().keyDb->findKeyRecord(ItemQuery::byLabel(label));
  };

  JEXBuffer request;
  // The right password does not help where the record holds no private key. Where it holds one, a
  // wrong password gets a code of its own, so a caller can tell the two apart.
  EXPECT_CODE(KMLYR_ReCreateCertReqFromKeyRecord(*record("Keyless"), kPassword, request),
              JEXKM_ERR_KEYDB_PRIVATE_KEY_NULL);
  EXPECT_CODE(KMLYR_ReCreateCertReqFromKeyRecord(*record("CA"), "wrong", request),
              JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  ASSERT_OK(KMLYR_ReCreateCertReqFromKeyRecord(*record("CA"), kPassword, request));
  EXPECT_THAT(shownBy("req", request, "-subject -verify"),
              AllOf(HasSubstr("verify OK"), HasSubstr("CN = CA")));
}

}  // namespace
}  // namespace jex::test
