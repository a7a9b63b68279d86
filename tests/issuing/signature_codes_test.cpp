/*
 * Runs signature codes through the calls that make certificates, requests and CRLs, and compares
 * the results with a table and with what the openssl tool prints. The table kDefined decides the
 * path of a code: one that has a row must sign a CA, a request and a leaf that validate, and one
 * without a row must be refused by the calls that take a code, with nothing stored or written.
 * Further tests cover the algorithm used when no code is given, the limits on key sizes, and a
 * Kyber key, which is certified by a Dilithium CA but cannot sign for itself.
 */
#include "issuing/authority.h"

namespace jex::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;

// One row of kDefined. SelfSignsRequestsAndIssues looks a row up by its code, and finding none
// means that the code is to be refused.
struct Expected {
  int code;
  const char* algorithm;  ///< As the openssl tool shows it; a regular expression.
  const char* key;
  uint32_t bits;
  // Rows that leave this out get true. False skips the two openssl verifications at the end of the
  // test, while the library's own validation and the checks of the printed text still run.
  bool opensslVerifies = true;
};

constexpr char kRsa[] = "rsaEncryption";
constexpr char kPss[] = "rsassaPss";
constexpr char kDsa[] = "dsaEncryption";
constexpr char kCurve[] = "id-ecPublicKey";
constexpr char kMlDsa[] = "2.16.840.1.101.3.4.3.18";
// 1952 bytes make 15616 bits, since JEXKM_GetKeySize is compared in bits.
constexpr uint32_t kMlDsaBits = 1952 * 8;

// Adjacent literals join at compile time, so each use is one constant pattern over several printed
// lines. The salt is as long as the digest: PSS("sha256", "0x20") expects 32 bytes and
// PSS("sha384", "0x30") expects 48.
#define PSS(digest, salt) \
  "rsassaPss.*Hash Algorithm: " digest "\n +Mask Algorithm: mgf1 with " digest "\n +Salt Length: " salt

// Gaps in the numbers count as much as the rows: 13 has no row, so it is expected to be refused.
// Adding a code to the library therefore needs a row here, or the test goes on expecting its
// refusal.
constexpr Expected kDefined[] = {
    {0, "sha256WithRSAEncryption", kRsa, 2048},
    {1, "md5WithRSAEncryption", kRsa, 2048},
    {2, "sha1WithRSAEncryption", kRsa, 2048},
    {3, "sha224WithRSAEncryption", kRsa, 2048},
    {4, "sha256WithRSAEncryption", kRsa, 2048},
    {5, "sha384WithRSAEncryption", kRsa, 2048},
    {6, "sha512WithRSAEncryption", kRsa, 2048},
    {7, kPss, kRsa, 2048, false},
    {8, PSS("sha256", "0x20"), kRsa, 2048},
    {9, PSS("sha384", "0x30"), kRsa, 2048},
    {10, "dsaWithSHA1", kDsa, 2048},
    {11, "dsa_with_SHA224", kDsa, 2048},
    {12, "dsa_with_SHA256", kDsa, 2048},
    {19, PSS("sha512", "0x40"), kRsa, 2048},
    {20, "ecdsa-with-SHA1", kCurve, 256},
    {21, "ecdsa-with-SHA224", kCurve, 256},
    {22, "ecdsa-with-SHA256", kCurve, 256},
    {23, "ecdsa-with-SHA384", kCurve, 384},
    {24, "ecdsa-with-SHA512", kCurve, 521},
    {25, "1.3.6.1.4.1.32473.8.1.1.1.1", "dhKeyAgreement", 2048, false},
    {26, PSS("sha224", "0x1C"), kRsa, 2048},
    {31, "RSA-SHA3-256", kRsa, 2048},
    {32, "RSA-SHA3-384", kRsa, 2048},
    {33, "RSA-SHA3-512", kRsa, 2048},
    {36, PSS("sha3-256", "0x20"), kRsa, 2048},
    {37, PSS("sha3-384", "0x30"), kRsa, 2048},
    {38, PSS("sha3-512", "0x40"), kRsa, 2048},
    {41, "ecdsa_with_SHA3-256", kCurve, 256, false},
    {42, "ecdsa_with_SHA3-384", kCurve, 384, false},
    {43, "ecdsa_with_SHA3-512", kCurve, 521, false},
    {50, kPss, kPss, 2048, false},
    {51, PSS("sha256", "0x20"), kPss, 2048},
    {52, PSS("sha3-256", "0x20"), kPss, 2048},
    {53, "1.3.6.1.4.1.32473.8.1.1.3.1", kMlDsa, kMlDsaBits, false},
    {54, "1.3.6.1.4.1.32473.8.1.1.3.2", kMlDsa, kMlDsaBits, false},
    {55, "1.3.6.1.4.1.32473.8.1.1.3.3", kMlDsa, kMlDsaBits, false},
};

class SignatureCode : public WithLibrary, public testing::WithParamInterface<int> {
 protected:
  // Tries the code on five calls. The two that create a key come first, while the database is
  // still empty, because the other three need a CA to sign with.
  void expectRefused(int code) {
    // The smallest RSA size that LimitTheSizesOfNewKeys sees accepted, so the size is no reason
    // for a refusal.
    constexpr int kQuickBits = 512;
    ASSERT_OK(JEXKM_StartTrace(nullptr, "trace", JEXKM_TRACE_LEVEL_ALL, 0));
    EXPECT_CODE(JEXKM_CreateSelfSignedCertSigExt(db, "New", false, JEXKM_CERT_V3, kQuickBits, Subject("New"),
                                                 1, code, nullptr, 0, "made", false),
                JEXKM_ERR_SIGNATURE_ALGORITHM);
    // Stopped right after the one call, so both strings looked for below must come from it and not
    // from the calls that follow.
    JEXKM_StopTrace();
    const std::string trace = readText("trace");
    EXPECT_THAT(trace, HasSubstr("keyLabel:New"));
    // For the code -1 this is "setAlgId(-1) - unknown".
    EXPECT_THAT(trace, HasSubstr("setAlgId(" + std::to_string(code) + ") - unknown"));

    EXPECT_CODE(JEXKM_CreateNewCertReqSigExt(db, "New", kQuickBits, Subject("New"), code, nullptr, 0, "made",
                                             nullptr, nullptr),
                JEXKM_ERR_SIGNATURE_ALGORITHM);
    // Must come before makeCa, which stores an item of its own. A refused call may leave neither a
    // key nor a request behind.
    EXPECT_EQ(labelsOf(db), Labels{});
    EXPECT_EQ(requestLabelsOf(db), Labels{});

    makeCa(db, "CA");
    EXPECT_CODE(Issue{.code = code}.tryFor(db, makeRequest(db, "Leaf")), JEXKM_ERR_SIGNATURE_ALGORITHM);
    EXPECT_CODE((Revoke{.serial = "1", .code = code, .file = "made"}.tryIn(db)),
                JEXKM_ERR_SIGNATURE_ALGORITHM);
    EXPECT_CODE(JEXKM_ReCreateCertReqSig(db, "CA", code, "made", nullptr, nullptr),
                JEXKM_ERR_SIGNATURE_ALGORITHM);
    // Four of the calls above were given this one file name, so a single look at the end covers
    // them.
    EXPECT_FALSE(std::filesystem::exists("made"));
  }

  const JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
};

TEST_P(SignatureCode, SelfSignsRequestsAndIssues) {
  const int code = GetParam();
  const auto* expected = std::ranges::find(kDefined, code, &Expected::code);
  // Ends the test here for a code without a row; what follows reads the row through the pointer.
  if (expected == std::end(kDefined)) return expectRefused(code);

  // The same code signs at each step, so the CA and the leaf both have a key of the kind and size
  // in the row.
  const JEXBuffer ca = makeCa(db, "CA", code);
  const JEXBuffer request = makeRequest(db, "Leaf", code);
  const JEXBuffer leaf = Issue{.code = code}.of(db, request);
  // Puts the certificate with the key that makeRequest left under "Leaf". The loop below finds the
  // leaf by that label, hence the ASSERT.
  ASSERT_OK(receive(db, leaf));
  for (const char* label : {"CA", "Leaf"}) {
    EXPECT_OK(validate(db, label)) << label;
    // No row has 0 bits, so a call that fails to write the size shows up in the comparison.
    uint32_t bits = 0;
    EXPECT_OK(JEXKM_GetKeySize(db, label, &bits));
    EXPECT_EQ(bits, expected->bits) << label;
  }
  for (const std::string& text : {shownBy("x509", ca), shownBy("req", request), shownBy("x509", leaf)}) {
    // The algorithm is matched as a pattern because the PSS rows span lines; the key below is
    // matched as plain text.
    EXPECT_THAT(text, ContainsRegex(std::string("Signature Algorithm: ") + expected->algorithm));
    EXPECT_THAT(text, HasSubstr(std::string("Public Key Algorithm: ") + expected->key));
  }

  if (!expected->opensslVerifies) return;
  writePem("ca.pem", ca);
  writePem("leaf.pem", leaf);
  // Without -check_ss_sig openssl would take the self-signed CA on faith, and only the signature
  // of the leaf would be tested.
  EXPECT_EQ(openssl("verify -check_ss_sig -CAfile ca.pem leaf.pem"), "leaf.pem: OK\n");
  EXPECT_THAT(shownBy("req", request, "-verify"), HasSubstr("verify OK"));
}

// Kyber, which signs nothing, has its turn below.
INSTANTIATE_TEST_SUITE_P(Each, SignatureCode, testing::Range<int>(0, JEXKM_SIG_KYBER));
// Range leaves out its end, so the suite above stops just before JEXKM_SIG_KYBER. These two lie
// outside on either side, have no row and go to expectRefused.
INSTANTIATE_TEST_SUITE_P(Beyond, SignatureCode, testing::Values(-1, JEXKM_SIG_KYBER + 1));

class SignatureCodes : public WithLibrary {
 protected:
  /// The algorithm of each of the five calls that take no code.
  void expectDefault(const std::string& file, const char* algorithm) {
    // Each call needs a new file, because the labels "Plain", "CA" and "Leaf" would be taken the
    // second time.
    const JEXKM_DB_HANDLE db = createDatabase(file);
    // The subject has an EC key, so an RSA algorithm in that certificate can come from the signer
    // alone.
    const JEXBuffer key = TestKey::ec().subjectPublicKeyInfo();
    ASSERT_OK(JEXKM_CreateSelfSignedCert(db, "Plain", false, JEXKM_CERT_V3, 0, Subject("Plain"), 1, nullptr,
                                         false));
    // Signed with SHA-512, so a call that copied the algorithm of the CA certificate instead of
    // using the default would fail the check.
    makeCa(db, "CA", JEXKM_SIG_RSA_SHA512);
    // outputOf supplies the trailing output arguments, which the parameter pack passes on.
    const JEXBuffer request = outputOf(
        [&](auto... out) { return JEXKM_CreateNewCertReq(db, "Leaf", 0, Subject("Leaf"), nullptr, out...); });
    const std::string texts[] = {
        shownBy("x509", certificateOf(db, "Plain")),
        shownBy("req", request),
        shownBy("req",
                outputOf([&](auto... out) { return JEXKM_ReCreateCertReq(db, "CA", nullptr, out...); })),
        shownBy("x509", outputOf([&](auto... out) {
                  return JEXKM_IssueCert(db, request.data(), lengthOf(request), "CA", JEXKM_CERT_V3, "", 1,
                                         nullptr, false, out...);
                })),
        shownBy("x509", outputOf([&](auto... out) {
                  return JEXKM_IssueCertWithSubjectInfo(db, Subject("Leaf"), key.data(), lengthOf(key), "CA",
                                                        JEXKM_CERT_V3, nullptr, 0, 1, nullptr, false, out...);
                })),
    };
    for (const std::string& text : texts) EXPECT_THAT(text, HasSubstr(algorithm));
  }
};

TEST_F(SignatureCodes, DefaultToMd5ButToSha256InFipsMode) {
  expectDefault("plain.kdb", "md5WithRSAEncryption");
  ASSERT_OK(JEXKM_SetFIPSOn(1));
  expectDefault("fips.kdb", "sha256WithRSAEncryption");
  // The switch takes no database handle, so it is turned back for whatever runs next in this
  // process.
  ASSERT_OK(JEXKM_SetFIPSOn(0));
}

// The limits depend on the kind of key. RSA takes 512 but neither 511 nor 4097. ECDSA with SHA-384
// takes 256 bits, although its row in kDefined has 384, so the digest does not dictate the curve.
// Diffie-Hellman answers with an error about the algorithm, not about the size.
TEST_F(SignatureCodes, LimitTheSizesOfNewKeys) {
  constexpr int kRefused = JEXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE;
  const struct {
    int code;
    uint32_t size;
    int result;
  } cases[] = {
      {JEXKM_SIG_RSA_SHA256, 511, kRefused},
      {JEXKM_SIG_RSA_SHA256, 512, JEXKM_OK},
      {JEXKM_SIG_RSA_SHA256, 4097, kRefused},
      {JEXKM_SIG_ECDSA_SHA384, 256, JEXKM_OK},
      {kEc, 521, kRefused},
      {JEXKM_SIG_DSA_SHA1, 1024, JEXKM_OK},
      {JEXKM_SIG_DIFFIE_HELLMAN, 5, JEXKM_ERR_CRYPTO_ALGORITHM},
  };
  const JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
  for (const auto& [code, size, result] : cases) {
    const std::string label = std::to_string(code) + "/" + std::to_string(size);
    EXPECT_CODE(JEXKM_CreateNewCertReqWithExtensions(db, label.c_str(), size, Subject(label), code, nullptr,
                                                     nullptr, nullptr),
                result)
        << label;
    uint32_t bits = 0;
    JEXKM_GetKeySize(db, label.c_str(), &bits);
    // A refused request must leave no key under its label, which shows as 0 bits; the result of
    // JEXKM_GetKeySize itself is left unchecked for that reason.
    EXPECT_EQ(bits, result == JEXKM_OK ? size : 0) << label;
  }
}

class PostQuantum : public WithDatabase {};
ON_EACH_DATABASE_KIND(PostQuantum);

TEST_P(PostQuantum, DilithiumCertifiesAndRevokesAKyberKey) {
  makeCa(db, "CA", JEXKM_SIG_DILITHIUM_SHA384);
  const JEXBuffer certificate =
      Issue{.extensions = {.keyUsage = "keyEncipherment"}}.of(db, makeRequest(db, "Kyber", JEXKM_SIG_KYBER));
  EXPECT_THAT(shownBy("x509", certificate), HasSubstr("Public Key Algorithm: 2.16.840.1.101.3.4.4.2"));
  ASSERT_OK(receive(db, certificate));
  EXPECT_OK(validate(db, "Kyber"));

  const JEXBuffer forged = withBrokenSignature(certificate);
  // No private key is passed, so the broken signature is what the insert has to object to.
  EXPECT_CODE(JEXKM_InsertKey(db, "Forged", lengthOf(forged), forged.data(), 0, nullptr, true, false),
              JEXKM_ERR_VALIDATION_KEY_SIGNATURE);

  // A validation checks the key pair too.
  ASSERT_OK(JEXKM_ExportKeys(db, JEXKM_EXPORT_PKCS12, "travel.p12", "on the road", nullptr));
  // A second database holds nothing but what the PKCS #12 file brought, so a success there shows
  // that both key pairs survived the export.
  const JEXKM_DB_HANDLE other = createDatabase(fileNamed("other"));
  ASSERT_OK(JEXKM_ImportKeys(other, "travel.p12", "on the road", nullptr));
  EXPECT_THAT(storedLabels(other, ItemKind::KeyCert), testing::UnorderedElementsAre("CA", "Kyber"));
  EXPECT_OK(validate(other, "Kyber"));

  // Signed in the second database with the imported CA key, then stored in the first. The same
  // certificate that validated above must now count as revoked there.
  const JEXBuffer crl = Revoke{.label = "Kyber"}.in(other);
  storeItem(db, JEXCrlItem(decode<JEXASNCertificateList>(crl), "CRL"));
  reopen();
  EXPECT_CODE(validate(db, "Kyber"), JEXKM_ERR_CERT_REVOKED);
}

// Kyber is a known code, so the error differs from the JEXKM_ERR_SIGNATURE_ALGORITHM that
// expectRefused wants for unknown ones.
TEST_P(PostQuantum, KyberCannotSignACertificate) {
  EXPECT_CODE(JEXKM_CreateSelfSignedCertWithExtensions(db, "Kyber", JEXKM_CERT_V3, 0, Subject("Kyber"), 1,
                                                       JEXKM_SIG_KYBER, nullptr, nullptr, nullptr),
              JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM);
  EXPECT_EQ(labelsOf(db), Labels{});
}

}  // namespace
}  // namespace jex::test
