// Making, importing and using keys on a token.
#include "jexlyr/crypto/utility.h"
#include "support/provider.h"
#include "token/others.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using TokenKeys = WithToken;

// The name becomes part of the test's name, for which googletest demands that it be unique and
// made of letters, digits or underscores. The code decides the kind of key as well as the
// signature.
struct Flow {
  const char* name;
  JEXKM_SignatureAlgorithm code;
};

class TokenAuthority : public WithToken, public testing::WithParamInterface<Flow> {};

INSTANTIATE_TEST_SUITE_P(, TokenAuthority,
                         testing::Values(Flow{"Rsa", JEXKM_SIG_RSA_SHA256},
                                         Flow{"P256", JEXKM_SIG_ECDSA_SHA256},
                                         Flow{"P521", JEXKM_SIG_ECDSA_SHA512},
                                         Flow{"PssKey", JEXKM_SIG_PSS_KEY_SHA256}),
                         [](const auto& flow) { return flow.param.name; });

// One pass through the life of a CA and a server certificate, with openssl judging the results
// independently. The store is reopened between the steps so that the labels listed have to come
// from what was stored.
TEST_P(TokenAuthority, IssuesReceivesAndRevokesWithKeysThatNeverLeave) {
  const JEXKM_SignatureAlgorithm code = GetParam().code;
  writePem("ca.pem", makeCa(db, "CA", code));
  const JEXBuffer request = makeRequest(db, "server", code);
  EXPECT_THAT(shownBy("req", request, "-verify"), HasSubstr("verify OK"));
  reopen();
  EXPECT_THAT(requestLabelsOf(db), ElementsAre("server"));

  // The server label moves from the list of requests to the list of certificates only when the
  // issued certificate is received; issuing alone returns bytes.
  const JEXBuffer issued = Issue{.code = code}.of(db, request);
  ASSERT_OK(JEXKM_ReceiveCert(db, issued.data(), issued.size(), true));
  reopen();
  EXPECT_THAT(labelsOf(db), ElementsAre("CA", "server"));
  EXPECT_THAT(requestLabelsOf(db), IsEmpty());
  EXPECT_EQ(defaultLabelOf(db), "server");
  EXPECT_OK(validate(db, "server"));

  writePem("server.pem", issued);
  writePem("crl.pem", Revoke{.label = "server", .code = code}.in(db), "X509 CRL");
  openssl("verify -check_ss_sig -CAfile ca.pem server.pem");
  // This verification is meant to fail, so the output is searched for the reason instead of asking
  // for success.
  EXPECT_THAT(tryCommand("openssl verify -CAfile ca.pem -CRLfile crl.pem -crl_check server.pem").output,
              HasSubstr("certificate revoked"));

  // Each label comes with four objects, and the list is complete: an object left over from the
  // request would break it.
  EXPECT_THAT(objectsOnToken(), ElementsAre("certificate CA", "certificate server", "data CA", "data server",
                                            "private CA", "private server", "public CA", "public server"));
  // There is one such line for each of the two private keys. "local" means that the key was
  // generated on the token, and "always" and "never" that it has not been readable at any time
  // since.
  EXPECT_THAT(JEXUtility::tokenize(pkcs11Tool("--list-objects --type privkey"), "\n"),
              testing::Contains(testing::EndsWith("  sensitive, always sensitive, never extractable, local"))
                  .Times(2));
}

TEST_F(TokenKeys, SignInEveryWayThatSoftwareDoes) {
  makeCa(db, "RSA", JEXKM_SIG_RSA_SHA256);
  makeCa(db, "EC", JEXKM_SIG_ECDSA_SHA384);
  makeCa(db, "DSA", JEXKM_SIG_DSA_SHA256);
  // The encoded message of PSS is a byte shorter than this modulus.
  ASSERT_OK(insertKey(db, "odd", TestCert::selfSigned(caSpec("odd").withKey(TestKey::rsa(1025)))));
  reopen();

  // The algorithm may differ from the one the key's certificate was signed with; it only has to
  // suit the type of the key.
  const std::pair<const char*, JEXKM_SignatureAlgorithm> cases[] = {
      {"RSA", JEXKM_SIG_RSA_MD5},          {"RSA", JEXKM_SIG_RSA_SHA1},
      {"RSA", JEXKM_SIG_RSA_SHA3_512},     {"RSA", JEXKM_SIG_RSA_PSS_SHA224},
      {"RSA", JEXKM_SIG_RSA_PSS_SHA384},   {"RSA", JEXKM_SIG_RSA_PSS_SHA512},
      {"RSA", JEXKM_SIG_RSA_PSS_SHA3_256}, {"RSA", JEXKM_SIG_RSA_PSS_SHA3_512},
      {"odd", JEXKM_SIG_RSA_PSS_SHA3_256}, {"EC", JEXKM_SIG_ECDSA_SHA1},
      {"EC", JEXKM_SIG_ECDSA_SHA512},      {"DSA", JEXKM_SIG_DSA_SHA1},
      {"DSA", JEXKM_SIG_DSA_SHA256},
  };
  for (const auto& signer : cases) {
    const JEXBuffer request = outputOf([&](uint8_t** der, uint32_t* length) {
      // The request is made from a key that already exists, so one key serves many algorithms.
      // openssl then checks the signature with the public key inside the request.
      return JEXKM_ReCreateCertReqSig(db, signer.first, signer.second, nullptr, der, length);
    });
    EXPECT_THAT(shownBy("req", request, "-verify"), HasSubstr("verify OK")) << signer.first << signer.second;
  }
}

// In FIPS mode the same call is refused for a software database and accepted for the token, since
// there the token does the cryptography.
TEST_F(TokenKeys, AreMadeAndUsedOutsideFipsMode) {
  const struct {
    const char* what;
    std::function<int(JEXKM_DB_HANDLE)> call;
  } cases[] = {
      {"a key of 1024 bits",
       [](JEXKM_DB_HANDLE handle) {
         return JEXKM_CreateSelfSignedCertWithExtensions(handle, "Short", JEXKM_CERT_V3, 1024,
                                                         Subject("Short"), 30, JEXKM_SIG_RSA_SHA256, nullptr,
                                                         nullptr, nullptr);
       }},
      {"a request signed with MD5",
       [](JEXKM_DB_HANDLE handle) {
         OutBuffer out;
         return JEXKM_CreateNewCertReqWithExtensions(handle, "MD5", 2048, Subject("MD5"), JEXKM_SIG_RSA_MD5,
                                                     nullptr, &out.data, &out.length);
       }},
  };
  const KeptProvider kept;
  // The mode is set first, so that both stores are opened under it.
  ASSERT_OK(JEXKM_SetFIPSOn(1));
  reopen();
  const JEXKM_DB_HANDLE software = createDatabase("keys.kdb");
  for (const auto& [what, call] : cases) {
    EXPECT_CODE(call(software), JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM) << what;
    EXPECT_OK(call(db)) << what;
  }
  // This signs with the 1024-bit key that the first case left on the token, so it has to follow
  // the loop. The outer parentheses keep the commas between the braces from splitting the macro's
  // argument.
  EXPECT_OK((Issue{.ca = "Short", .code = JEXKM_SIG_RSA_MD5}.tryFor(db, requestFor(TestKey::ec()))));
}

TEST_F(TokenKeys, GuardStoredSecrets) {
  const ByteView secret = asBytes("sixteen or more secret bytes");
  ASSERT_OK(JEXKM_InsertSecretKey(db, "secret", secret.data(), secret.size()));
  ASSERT_OK(JEXKM_InsertDHParameters(db, "parameters", secret.data(), secret.size()));
  reopen();

  EXPECT_EQ(outputOf([&](uint8_t** data, uint32_t* size) {
              return JEXKM_ExtractSecretKey(db, "secret", data, size);
            }),
            JEXBuffer(secret));
  // A secret is stored along with a key pair, whereas parameters need just a certificate and a
  // data object.
  EXPECT_THAT(objectsOnToken(), ElementsAre("certificate parameters", "certificate secret", "data parameters",
                                            "data secret", "private secret", "public secret"));
}

TEST_F(TokenKeys, ComeInFromPkcs12ButNeverGoOut) {
  // The string completes the openssl command, and its first two letters later keep the database
  // files of the two rounds apart, as in rsout.p12 and ecout.p12.
  for (const std::string kind : {"rsa:2048", "ec -pkeyopt ec_paramgen_curve:P-384"}) {
    openssl("req -x509 -nodes -subj /CN=Imported -keyout key.pem -out cert.pem -newkey " + kind);
    openssl("pkcs12 -export -name imported -inkey key.pem -in cert.pem -passout pass:file -out in.p12");
    ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, "in.p12", "file"));
    // Importing the same file again must succeed and add nothing; the comparison of the objects
    // below would show a second set.
    ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, "in.p12", "file"));

    EXPECT_EQ(objectsOnToken(), objectsOfKey("imported"));
    // The line break right after "sensitive" matters: a key that came from outside cannot claim to
    // have been always sensitive, never extractable or local.
    EXPECT_THAT(pkcs11Tool("--list-objects --type privkey"), testing::ContainsRegex("Access: +sensitive\n"));
    // A leaf signed on the token and verified against the original certificate proves that the
    // private key arrived intact.
    writePem("leaf.pem", Issue{.ca = "imported"}.of(db, requestFor(TestKey::ec())));
    openssl("verify -CAfile cert.pem leaf.pem");

    EXPECT_TRUE(keyItemOf(db, "imported")->hasPrivateKey);
    // The item reports a private key but has no encrypted copy of it to offer, which is why the
    // exports below must fail, and without leaving a label in the target.
    EXPECT_EQ(keyItemOf(db, "imported")->epki, nullptr);
    for (const char* file : {"out.p12", "out.kdb"}) {
      const JEXKM_DB_HANDLE target = createDatabase(kind.substr(0, 2) + file);
      EXPECT_CODE(JEXKM_ImportKeyDb(target, db, nullptr, nullptr), JEXKM_ERR_CRYPTO);
      EXPECT_THAT(labelsOf(target), IsEmpty());
    }
    EXPECT_CODE(JEXKM_ExportKeys(db, JEXKM_EXPORT_PKCS12, "out.p12", kPassword, nullptr), JEXKM_ERR_CRYPTO);
    // Deleting frees the label for the next round and lets the final check show that no object of
    // either kind is left.
    ASSERT_OK(JEXKM_DeleteKey(db, "imported"));
  }
  EXPECT_THAT(objectsOnToken(), IsEmpty());
}

TEST_F(TokenKeys, LeaveNoObjectBehindWhenTheirOperationFails) {
  const Subject subject("lost");
  // The file name is the only way the request goes out, so a folder that does not exist makes the
  // call fail at writing it.
  const auto request = [&](JEXKM_SignatureAlgorithm code, const char* file) {
    return JEXKM_CreateNewCertReqSigExt(db, "lost", 0, subject, code, nullptr, 0, file, nullptr, nullptr);
  };
  EXPECT_CODE(request(kEc, "missing/request.pem"), JEXKM_ERR_FILE_OPEN_TO_WRITE);
  EXPECT_CODE(request(JEXKM_SIG_DILITHIUM_SHA256, "request.pem"), JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM);
  const JEXBuffer tooLong(300);
  EXPECT_NE(JEXKM_InsertSecretKey(db, "lost", tooLong.data(), tooLong.size()), JEXKM_OK);
  EXPECT_CODE(insertKey(db, "lost", TestCert::selfSigned(caSpec("lost")).impostor()),
              JEXKM_ERR_VALIDATION_KEY_PAIR);

  // A session of this process would also find the objects that are not stored.
  const Host host;
  const CK_SESSION_HANDLE session = host.openSession();
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  // Starting from 1 means that the count must really have been written as 0. The empty template of
  // the search matches every object the session can see.
  CK_ULONG found = 1;
  ASSERT_EQ(host->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
  ASSERT_EQ(host->C_FindObjects(session, &object, 1, &found), CKR_OK);
  EXPECT_EQ(found, 0U);
}

}  // namespace
}  // namespace jex::test
