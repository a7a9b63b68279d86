#include "asn1/pkcs7.h"
#include "jexlyr/store/pem/pem_store.h"
#include "jexlyr/store/pem/smime.h"
#include "store/pkcs12/stores.h"

namespace jex::test {
namespace {

using testing::ElementsAre;

class PemStore : public InWorkspace {
 protected:
  static Texts itemsIn(const std::string& text, std::string_view password = kPassword) {
    return listing(*JEXPemDataStore(passwordOf(password), asBytes(text), "folder/bundle.pem").duplicate());
  }

  const TestCert ca = TestCert::selfSigned(caSpec("CA"));
  const TestCert leaf = ca.issue(leafSpec("Leaf"));
};

TEST_F(PemStore, PairsKeysOfEveryAlgorithmAndForm) {
  openssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsa.parameters");
  const std::string under = std::string(" -passout pass:") + kPassword;
  const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
  const std::string rsa = "-algorithm RSA -pkeyopt rsa_keygen_bits:1024";
  const struct {
    std::string generate, convert;
  } cases[] = {
      {ec, "pkey"},
      {ec, "pkey -aes256" + under},
      {ec, "ec -no_public -conv_form compressed"},
      {ec, "ec -des3" + under},
      {rsa, "rsa -traditional"},
      {rsa, "rsa -traditional -aes128" + under},
      {rsa, "pkcs8 -topk8 -v1 PBE-SHA1-3DES" + under},
      {"-paramfile dsa.parameters", "dsa -aes256" + under},
      {"-algorithm ED25519", "pkey"},
  };
  for (const auto& [generate, convert] : cases) {
    SCOPED_TRACE(generate + ", " + convert);
    openssl("genpkey -out key.pem " + generate);
    openssl("req -x509 -key key.pem -subj /O=Org/CN=Own -text -out own.pem");
    openssl(convert + " -in key.pem -out converted.pem");
    const std::string text = readText("converted.pem") + certificatePem(ca) + readText("own.pem");
    EXPECT_THAT(itemsIn(text), ElementsAre("cert CN=CA", "pair CN=Own,O=Org"));
    if (convert.ends_with(under)) {
      EXPECT_EQ(errorOf([&] { itemsIn(text, "wrong"); }), AsnStatus::InvalidPassword);
      EXPECT_EQ(errorOf([&] { itemsIn(text, ""); }), AsnStatus::InvalidPassword);
    }
  }
}

TEST_F(PemStore, TakesABundleInAnyOrder) {
  const TestCert renewed = ca.issue(leafSpec("Leaf"));
  const std::string text = certificatePem(leaf) + keyPem(TestKey::ec()) +
                           openssl("ecparam -name prime256v1") + keyPem(renewed.key) + "some words\n" +
                           certificatePem(ca) + certificatePem(renewed) + certificatePem(ca) +
                           keyPem(leaf.key);
  EXPECT_THAT(itemsIn(text, ""),
              ElementsAre("cert CN=CA", "key bundle.pem", "pair CN=Leaf", "pair CN=Leaf (2)"));
}

TEST_F(PemStore, RefusesATextThatIsDamagedOrHoldsNothing) {
  const auto block = [](const std::string& label) {
    return "-----BEGIN " + label + "-----\nMAMCAQE=\n-----END " + label + "-----\n";
  };
  const std::string good = certificatePem(ca);
  const std::pair<std::string, ErrorNumber> cases[] = {
      {"", DbError::InvalidFileType},
      {block("X509 CRL"), DbError::InvalidFileType},
      {good + good.substr(0, good.size() / 2), CryptoError::Decoding},
      {good + block("CERTIFICATE"), AsnStatus::InvalidValue},
      {good + block("PRIVATE KEY"), AsnStatus::InvalidValue},
      {good + block("RSA PRIVATE KEY"), AsnStatus::InvalidValue},
  };
  for (const auto& refused : cases)
    EXPECT_EQ(errorOf([&] { itemsIn(refused.first); }), refused.second) << refused.first;
}

using Smime = PemStore;

TEST_F(Smime, FindsTheMessageInEveryWrapping) {
  writeText("leaf.pem", certificatePem(leaf) + keyPem(leaf.key));
  // What is signed looks like a message itself.
  writeText("text",
            "Content-Type: application/pkcs7-mime\n\n" + openssl("crl2pkcs7 -nocrl -outform DER | base64"));
  for (const std::string options : {"", "-nodetach", "-crlfeol", "-nodetach -stream"}) {
    SCOPED_TRACE(options);
    openssl("smime -sign -in text -signer leaf.pem -out mail " + options);
    const std::string mail = readText("mail");
    const JEXBuffer message = JEXUtility::parseSMIME(asBytes(mail));
    EXPECT_EQ(countOf(asText(leaf.der), asText(message)), 1);

    const std::string wrapped =
        "From someone\ncontent-type: MULTIPART/mixed;\n\tBoundary=outer\n\n--outer\n\nHello\n--outer\n" +
        mail + "\n--outer--\n";
    EXPECT_EQ(JEXUtility::parseSMIME(asBytes(wrapped)), message);
  }

  openssl("crl2pkcs7 -nocrl -certfile leaf.pem -outform DER -out chain.der");
  const JEXBuffer chain = readBytes("chain.der");
  const std::string binary = "Content-Type: application/pkcs7-mime\nContent-Transfer-Encoding: binary\n\n";
  for (const std::string& text : {readText("chain.der"), openssl("pkcs7 -inform DER -in chain.der"),
                                  binary + readText("chain.der") + "\r\n"}) {
    EXPECT_EQ(JEXUtility::parseSMIME(asBytes(text)), chain);
  }
}

TEST_F(Smime, AnswersNothingWhereThereIsNoMessage) {
  for (const std::string& text :
       {std::string(), std::string("Subject: hello\n\nNo signature.\n"), certificatePem(ca),
        std::string(asText(ca.der)), std::string("Content-Type: multipart/signed\n\n--\n")}) {
    EXPECT_TRUE(JEXUtility::parseSMIME(asBytes(text)).empty()) << text;
  }
}

TEST_F(Smime, ReadsTheMailsOfPkits) {
  int mails = 0;
  for (const auto& file : std::filesystem::directory_iterator(vectorFile("x509/PKITS_data/smime"))) {
    JEXASNPKCS7 message;
    EXPECT_EQ(message.read_all(JEXUtility::parseSMIME(readBytes(file.path()))), AsnStatus::Ok) << file;
    ++mails;
  }
  EXPECT_GT(mails, 200);
}

}  // namespace
}  // namespace jex::test
