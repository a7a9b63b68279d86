/*
 * Checks on each database kind how secret keys and DSA and DH parameters are stored under a label,
 * read back and refused. Values go in through the insert calls and are compared after extraction,
 * in places after a reopen, so that they must come from storage. Parameters stored under the two
 * default labels are followed further, into the public keys of new certificates and requests. The
 * openssl tool supplies real parameters and an independent view of the results.
 */
#include "issuing/authority.h"

namespace jex::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class Blobs : public WithDatabase {
 protected:
  // Throws if the label has no secret, so a comparison never runs on a failed extraction.
  JEXBuffer secret(const char* label) const {
    return outputOf([&](auto... out) { return JEXKM_ExtractSecretKey(db, label, out...); });
  }
};
ON_EACH_DATABASE_KIND(Blobs);

// The options must name -algorithm before any -pkeyopt, as openssl requires. asn1parse is used
// only to turn the PEM into DER, the form in which the library takes and returns parameters.
JEXBuffer opensslParameters(const std::string& options) {
  openssl("genpkey -genparam -out parameters.pem " + options);
  openssl("asn1parse -in parameters.pem -noout -out parameters.der");
  return readBytes("parameters.der");
}

// Yields the parameters as they are encoded in the key, so they can be compared byte for byte with
// what was inserted.
JEXBuffer parametersOf(const JEXASNSubjectPublicKeyInfo& key) {
  return JEXBuffer(key.algorithm.parameters.get_value());
}
JEXBuffer parametersOfRequest(ByteView der) {
  return parametersOf(decode<JEXASNCertificationRequest>(der).certificationRequestInfo.subjectPKInfo);
}
JEXBuffer parametersOfCertificate(ByteView der) {
  return parametersOf(decode<JEXASNx509Certificate>(der).tbsCertificate.subjectPublicKeyInfo);
}

TEST_P(Blobs, SecretComesBackAndIsNeverStoredInTheClear) {
  // The longest secret that these tests expect to be accepted: 246 bytes are refused below.
  const std::string text(245, 's');
  ASSERT_OK(JEXKM_InsertSecretKey(db, "Given", asBytes(text).data(), 245));
  // Null data with a length asks for that many random bytes.
  ASSERT_OK(JEXKM_InsertSecretKey(db, "Random", nullptr, 16));
  reopen();
  EXPECT_EQ(secret("Given"), JEXBuffer(asBytes(text)));
  EXPECT_EQ(secret("Random").size(), 16u);
  // The right size alone would not show that the bytes were filled in, so they must also differ
  // from a fresh buffer.
  EXPECT_NE(secret("Random"), JEXBuffer(16));

  // A secret is stored along with a certificate under the same label. If the whole text were in
  // it, its first eight characters would be too, so the search for those is the stricter one.
  const JEXBuffer placeholder = certificateOf(db, "Given");
  EXPECT_THAT(std::string(asText(placeholder)), Not(HasSubstr(text.substr(0, 8))));
  EXPECT_EQ(shownBy("x509", placeholder, "-subject"),
            "subject=C = US, O = Norvane, OU = JEXPAK, CN = Given\n");
  EXPECT_FALSE(keyItemOf(db, "Given")->isTrusted);

  // The other database gets the certificate but no key. That the extraction fails there shows that
  // the certificate alone does not give the secret away.
  const JEXKM_DB_HANDLE keyless = createDatabase(fileNamed("keyless"));
  ASSERT_OK(JEXKM_StoreCACert(keyless, placeholder.data(), lengthOf(placeholder), "Given"));
  OutBuffer out;
  EXPECT_CODE(JEXKM_ExtractSecretKey(keyless, "Given", &out.data, &out.length), JEXKM_ERR_KEY_GET_BY_LABEL);
}

TEST_P(Blobs, RefusalsStoreAndHandOutNothing) {
  const JEXBuffer bytes(246);
  ASSERT_OK(JEXKM_InsertDHParameters(db, "Taken", bytes.data(), 1));
  // Labels are shared between kinds: DH parameters block a secret of the same name.
  EXPECT_CODE(JEXKM_InsertSecretKey(db, "Taken", bytes.data(), 1), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_CODE(JEXKM_InsertSecretKey(db, "", bytes.data(), 1), JEXKM_ERR_NULL_PARAMETER);
  // Random secrets have a lower limit: 15 bytes are refused here, while 16 are accepted in the
  // test above.
  EXPECT_CODE(JEXKM_InsertSecretKey(db, "A", nullptr, 15), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(JEXKM_InsertSecretKey(db, "A", bytes.data(), 246), JEXKM_ERR_CRYPTO);
  // Parameters have no random form, so null data is refused even with length 16.
  EXPECT_CODE(JEXKM_InsertDSAParameters(db, "A", nullptr, 16), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(labelsOf(db), Labels{"Taken"});
  EXPECT_FALSE(keyItemOf(db, "Taken")->hasPrivateKey);

  OutBuffer out;
  // The label exists but holds DH parameters. Asking for the wrong kind gives the same code as a
  // missing label.
  EXPECT_CODE(JEXKM_ExtractDSAParameters(db, "Taken", &out.data, &out.length), JEXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_CODE(JEXKM_ExtractDHParameters(db, "Missing", &out.data, &out.length), JEXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_CODE(JEXKM_ExtractDHParameters(db, "Taken", &out.data, nullptr), JEXKM_ERR_NULL_PARAMETER);
  // Covers all three failed extractions, since they share one buffer.
  EXPECT_EQ(out.data, nullptr);
}

TEST_P(Blobs, ASecretTooLongForItsKeyIsRefusedBeforeAnythingIsMade) {
  const JEXBuffer bytes(246);
  const std::pair<const uint8_t*, uint32_t> cases[] = {{bytes.data(), 246}, {nullptr, 246}};
  // The return code cannot show how far the call got, so the trace is searched for the later step.
  ASSERT_OK(JEXKM_StartTrace(nullptr, "trace", JEXKM_TRACE_LEVEL_ALL, 0));
  for (const auto& [data, length] : cases) {
    EXPECT_CODE(JEXKM_InsertSecretKey(db, "Long", data, length), JEXKM_ERR_CRYPTO)
        << (data ? "given" : "random");
  }
  JEXKM_StopTrace();
  // The first match proves that the call was traced at all; without it, the absence of the second
  // name would mean nothing.
  EXPECT_THAT(readText("trace"),
              AllOf(HasSubstr("JEXKM_InsertSecretKey"), Not(HasSubstr("setExtensionBlob"))));
  EXPECT_EQ(labelsOf(db), Labels{});
}

TEST_P(Blobs, DefaultParametersSteerNewKeys) {
  const JEXBuffer dsa = opensslParameters("-algorithm DSA -pkeyopt pbits:1024 -pkeyopt qbits:160");
  const JEXBuffer dh = opensslParameters("-algorithm DH -pkeyopt group:modp_1536");
  ASSERT_OK(JEXKM_InsertDSAParameters(db, JEXKM_DEFAULT_DSA_PARAMETERS, dsa.data(), lengthOf(dsa)));
  ASSERT_OK(JEXKM_InsertDHParameters(db, JEXKM_DEFAULT_DH_PARAMETERS, dh.data(), lengthOf(dh)));
  reopen();
  // The labels are spelled out here, which pins the values of the constants used for the inserts.
  EXPECT_EQ(outputOf([&](auto... out) { return JEXKM_ExtractDSAParameters(db, "defaultDsaParams", out...); }),
            dsa);
  EXPECT_EQ(outputOf([&](auto... out) { return JEXKM_ExtractDHParameters(db, "defaultDhParams", out...); }),
            dh);

  // Certificates and requests are both checked, and DSA with two signature algorithms, so the
  // defaults must apply on either path.
  EXPECT_EQ(parametersOfCertificate(makeCa(db, "DSA", JEXKM_SIG_DSA_SHA256)), dsa);
  EXPECT_EQ(parametersOfRequest(makeRequest(db, "DSA request", JEXKM_SIG_DSA_SHA1)), dsa);
  EXPECT_EQ(parametersOfCertificate(makeCa(db, "DH", JEXKM_SIG_DIFFIE_HELLMAN)), dh);
  EXPECT_EQ(parametersOfRequest(makeRequest(db, "DH request", JEXKM_SIG_DIFFIE_HELLMAN)), dh);
}

TEST_P(Blobs, DefaultParametersThatDoNotDecodeCountAsAbsent) {
  const JEXBuffer primeAlone = JEXUtility::hexStringToBinary("3003020117");
  // The insert does not reject these bytes. They matter only when a key is made, which then uses
  // the ffdhe2048 group instead of failing.
  ASSERT_OK(
      JEXKM_InsertDHParameters(db, JEXKM_DEFAULT_DH_PARAMETERS, primeAlone.data(), lengthOf(primeAlone)));
  EXPECT_THAT(shownBy("req", makeRequest(db, "DH", JEXKM_SIG_DIFFIE_HELLMAN)), HasSubstr("ffdhe2048"));
}

}  // namespace
}  // namespace jex::test
