// What the item functions do without a database.

#include "support/items.h"

namespace jex::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Pair;
using Encodings = WithLibrary;
using Element = std::pair<int, std::string>;

std::vector<Element> elementsOf(ByteView der) {
  JEXKM_ItemAttribute* array = nullptr;
  uint32_t count = 0;
  EXPECT_OK(JEXKM_ExtractAttributesFromEncoding(der.data(), der.size(), &array, &count));
  std::vector<Element> elements;
  for (const auto& [id, data, length] : std::span(array, count))
    elements.emplace_back(id, asText({data, length}));
  JEXKM_FreeItemAttributes(array, count);
  return elements;
}

TEST_F(Encodings, GiveTheElementsThatTheHeaderPromises) {
  const std::string certificate = vectorFile("x509/PKITS_data/certs/GoodCACert.crt");
  const std::string issuer = "CN=Trust Anchor,O=Test Certificates 2011,C=US",
                    subject = "CN=Good CA,O=Test Certificates 2011,C=US";
  openssl("x509 -inform DER -in " + certificate + " -pubkey -noout -out key.pem");
  openssl("rsa -pubin -in key.pem -outform DER -out spki.der");
  openssl("rsa -pubin -in key.pem -RSAPublicKey_out -outform DER -out rsa.der");

  const std::vector<Element> ofKey = {{JEXKM_ELEMENT_PUBLIC_KEY_INFO, readText("spki.der")},
                                      {JEXKM_ELEMENT_KEY_ALGORITHM, "1.2.840.113549.1.1.1"},
                                      {JEXKM_ELEMENT_KEY_SIZE, "2048"},
                                      {JEXKM_ELEMENT_PUBLIC_KEY, readText("rsa.der")}};
  EXPECT_EQ(elementsOf(readBytes("spki.der")), ofKey);
  EXPECT_THAT(elementsOf(readBytes("rsa.der")),
              ElementsAre(Pair(JEXKM_ELEMENT_RSA_PUBLIC_KEY, readText("rsa.der"))));
  EXPECT_THAT(elementsOf(asBytes("none of them")), ElementsAre());

  const auto ofCertificate = elementsOf(readBytes(certificate));
  EXPECT_THAT(ofCertificate, IsSupersetOf(ofKey));
  EXPECT_THAT(ofCertificate, Contains(testing::Key(JEXKM_ELEMENT_EXTENSION)).Times(5));
  EXPECT_THAT(ofCertificate, IsSupersetOf(std::vector<Element>{
                                 {JEXKM_ELEMENT_CERTIFICATE, readText(certificate)},
                                 {JEXKM_ELEMENT_VERSION, "3"},
                                 {JEXKM_ELEMENT_SERIAL_NUMBER, "02"},
                                 {JEXKM_ELEMENT_ISSUER, issuer},
                                 {JEXKM_ELEMENT_SUBJECT, subject},
                                 {JEXKM_ELEMENT_NOT_BEFORE, "1262334600"},
                                 {JEXKM_ELEMENT_NOT_AFTER, "1924936200"},
                                 {JEXKM_ELEMENT_SIGNATURE_ALGORITHM, "1.2.840.113549.1.1.11"}}));

  const std::string crl = vectorFile("x509/PKITS_data/crls/GoodCACRL.crl");
  EXPECT_THAT(elementsOf(readBytes(crl)),
              IsSupersetOf(std::vector<Element>{{JEXKM_ELEMENT_CRL, readText(crl)},
                                                {JEXKM_ELEMENT_ISSUER, subject},
                                                {JEXKM_ELEMENT_THIS_UPDATE, "1262334600"},
                                                {JEXKM_ELEMENT_NEXT_UPDATE, "1924936200"},
                                                {JEXKM_ELEMENT_REVOKED_SERIAL_NUMBER, "0e"},
                                                {JEXKM_ELEMENT_REVOKED_SERIAL_NUMBER, "0f"}}));
}

TEST_F(Encodings, AKeyIsEncryptedUnderEitherSchemeAndComesBack) {
  const TestKey key = TestKey::ec();
  const JEXBuffer clear = key.privateKeyInfo();
  const std::pair<decltype(&JEXKM_GetEPKIItemFromPrivateKey), const char*> schemes[] = {
      {JEXKM_GetEPKIItemFromPrivateKey, "1.2.840.113549.1.5.13"},
      {JEXKM_GetEPKIItemFromPrivateKeyDeprecated, "1.2.840.113549.1.12.1.3"}};
  for (const auto& [encrypt, oid] : schemes) {
    JEXKM_EPKIItem* encrypted = nullptr;
    EXPECT_CODE(encrypt(clear.data(), clear.size() - 1, kPassword, &encrypted), JEXKM_ERR_ASN);
    ASSERT_OK(encrypt(clear.data(), clear.size(), kPassword, &encrypted));
    const RecordPtr<JEXKM_EPKIItem> owner(encrypted);
    EXPECT_STREQ(encrypted->algorithmOid, oid);
    EXPECT_EQ(publicKeyOf(encrypted), key.subjectPublicKeyInfo());

    JEXKM_PrivKeyInfoItem* decrypted = nullptr;
    EXPECT_CODE(JEXKM_GetPrivKeyInfoItemFromEPKIItem(encrypted, "wrong", &decrypted),
                JEXKM_ERR_DATABASE_INVALID_PASSWORD);
    ASSERT_OK(JEXKM_GetPrivKeyInfoItemFromEPKIItem(encrypted, kPassword, &decrypted));
    EXPECT_EQ(JEXBuffer(ByteView(decrypted->der, decrypted->derLen)), clear);
    EXPECT_EQ(decrypted->keySize, 256U);
    EXPECT_EQ(decrypted->privateKey[0], 0x04);
    JEXKM_FreePrivKeyInfoItem(decrypted);
  }
}

}  // namespace
}  // namespace jex::test
