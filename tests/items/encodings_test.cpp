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

// Copies the elements out and releases the library's array, so callers own plain strings. The data
// is taken by its length, since DER may contain zero bytes. With no elements the count is 0 and
// the result is empty.
std::vector<Element> elementsOf(ByteView der) {
  JEXKM_ItemAttribute* array = nullptr;
  uint32_t count = 0;
  EXPECT_OK(JEXKM_ExtractAttributesFromEncoding(der.data(), der.size(), &array, &count));
  std::vector<Element> elements;
  for (const auto& [id, data, length] : std::span(array, count))
    elements.emplace_back(id, asText({data, length}));
  // Only after the loop, which still reads from the array.
  JEXKM_FreeItemAttributes(array, count);
  return elements;
}

TEST_F(Encodings, GiveTheElementsThatTheHeaderPromises) {
  const std::string certificate = vectorFile("x509/PKITS_data/certs/GoodCACert.crt");
  const std::string issuer = "CN=Trust Anchor,O=Test Certificates 2011,C=US",
                    subject = "CN=Good CA,O=Test Certificates 2011,C=US";
  // The expected bytes come from openssl and not from the library: the public key once as
  // SubjectPublicKeyInfo in spki.der and once as the bare RSA structure in rsa.der.
  openssl("x509 -inform DER -in " + certificate + " -pubkey -noout -out key.pem");
  openssl("rsa -pubin -in key.pem -outform DER -out spki.der");
  openssl("rsa -pubin -in key.pem -RSAPublicKey_out -outform DER -out rsa.der");

  // Compared by equality below, so the order of the four counts as well. The same list must turn
  // up again among the elements of the whole certificate.
  const std::vector<Element> ofKey = {{JEXKM_ELEMENT_PUBLIC_KEY_INFO, readText("spki.der")},
                                      {JEXKM_ELEMENT_KEY_ALGORITHM, "1.2.840.113549.1.1.1"},
                                      {JEXKM_ELEMENT_KEY_SIZE, "2048"},
                                      {JEXKM_ELEMENT_PUBLIC_KEY, readText("rsa.der")}};
  EXPECT_EQ(elementsOf(readBytes("spki.der")), ofKey);
  // The bare structure gives a single element with an id of its own, although it is the same key.
  EXPECT_THAT(elementsOf(readBytes("rsa.der")),
              ElementsAre(Pair(JEXKM_ELEMENT_RSA_PUBLIC_KEY, readText("rsa.der"))));
  // Input that is none of the known structures is no error: elementsOf still expects OK, with
  // nothing in the list.
  EXPECT_THAT(elementsOf(asBytes("none of them")), ElementsAre());

  const auto ofCertificate = elementsOf(readBytes(certificate));
  EXPECT_THAT(ofCertificate, IsSupersetOf(ofKey));
  // An id may repeat: each extension of the certificate is an element of its own.
  EXPECT_THAT(ofCertificate, Contains(testing::Key(JEXKM_ELEMENT_EXTENSION)).Times(5));
  // Values arrive as text. The serial number is hexadecimal with two digits to a byte, as "0e" in
  // the CRL below shows, and the times are decimal seconds.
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
  // The issuer of the CRL is the subject of the certificate above. Each revoked serial number is a
  // separate element with the same id.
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
  // Both functions share one signature, so the same steps run for each; the OID tells which scheme
  // was really used.
  const std::pair<decltype(&JEXKM_GetEPKIItemFromPrivateKey), const char*> schemes[] = {
      {JEXKM_GetEPKIItemFromPrivateKey, "1.2.840.113549.1.5.13"},
      {JEXKM_GetEPKIItemFromPrivateKeyDeprecated, "1.2.840.113549.1.12.1.3"}};
  for (const auto& [encrypt, oid] : schemes) {
    JEXKM_EPKIItem* encrypted = nullptr;
    // One byte short, the outer SEQUENCE promises more than there is.
    EXPECT_CODE(encrypt(clear.data(), clear.size() - 1, kPassword, &encrypted), JEXKM_ERR_ASN);
    ASSERT_OK(encrypt(clear.data(), clear.size(), kPassword, &encrypted));
    // Takes ownership at once, so the record is released even if an ASSERT below leaves the test.
    const RecordPtr<JEXKM_EPKIItem> owner(encrypted);
    EXPECT_STREQ(encrypted->algorithmOid, oid);
    EXPECT_EQ(publicKeyOf(encrypted), key.subjectPublicKeyInfo());

    JEXKM_PrivKeyInfoItem* decrypted = nullptr;
    EXPECT_CODE(JEXKM_GetPrivKeyInfoItemFromEPKIItem(encrypted, "wrong", &decrypted),
                JEXKM_ERR_DATABASE_INVALID_PASSWORD);
    ASSERT_OK(JEXKM_GetPrivKeyInfoItemFromEPKIItem(encrypted, kPassword, &decrypted));
    EXPECT_EQ(JEXBuffer(ByteView(decrypted->der, decrypted->derLen)), clear);
    EXPECT_EQ(decrypted->keySize, 256U);
    // 0x04 is the DER tag of an OCTET STRING, whereas the EC key inside would start with 0x30 for
    // a SEQUENCE. The field thus includes the wrapping.
    EXPECT_EQ(decrypted->privateKey[0], 0x04);
    JEXKM_FreePrivKeyInfoItem(decrypted);
  }
}

TEST_F(Encodings, AKeyThatWouldNotComeBackIsNotEncrypted) {
  // PrivateKeyInfos of an unknown algorithm (0.1) and an empty key.
  const struct {
    const char* what;
    const char* key;
    int expected;
  } cases[] = {
      {"version 0", "300a02010030030601010400", JEXKM_OK},
      {"version 5", "300a02010530030601010400", JEXKM_OK},
      {"version -1", "300a0201ff30030601010400", JEXKM_OK},
      {"version 0 padded", "300b0202000030030601010400", JEXKM_OK},
      {"the largest version", "301102087fffffffffffffff30030601010400", JEXKM_OK},
      {"an empty version", "3009020030030601010400", JEXKM_ERR_ASN},
      {"version 2^63", "3012020900800000000000000030030601010400", JEXKM_ERR_ASN},
      {"version -2^63 - 1", "30120209ff7fffffffffffffff30030601010400", JEXKM_ERR_ASN},
      {"a key in segments", "300a02010030030601012400", JEXKM_ERR_ASN},
  };
  for (const auto& [what, hex, expected] : cases) {
    const JEXBuffer key = JEXUtility::hexStringToBinary(hex);
    for (const auto encrypt : {JEXKM_GetEPKIItemFromPrivateKey, JEXKM_GetEPKIItemFromPrivateKeyDeprecated}) {
      JEXKM_EPKIItem* encrypted = nullptr;
      EXPECT_CODE(encrypt(key.data(), key.size(), kPassword, &encrypted), expected) << what;
      const RecordPtr<JEXKM_EPKIItem> owner(encrypted);
      // A refused key gives no record, so there is nothing to decrypt.
      if (!encrypted) continue;
      JEXKM_PrivKeyInfoItem* decrypted = nullptr;
      EXPECT_OK(JEXKM_GetPrivKeyInfoItemFromEPKIItem(encrypted, kPassword, &decrypted)) << what;
      if (!decrypted) continue;
      // Byte for byte, so the padded version must come back with its padding and not encoded anew.
      EXPECT_EQ(JEXBuffer(ByteView(decrypted->der, decrypted->derLen)), key) << what;
      JEXKM_FreePrivKeyInfoItem(decrypted);
    }
  }
}

/// `bytes` with the first `from` replaced by `to`, which is as long.
JEXBuffer altered(ByteView bytes, std::string_view from, std::string_view to) {
  std::string text(asText(bytes));
  const size_t at = text.find(from);
  // Equal lengths keep the DER lengths around the change valid. Finding nothing throws, because a
  // case that ran on unaltered bytes would test the wrong thing.
  if (at == text.npos || from.size() != to.size()) throw std::runtime_error("nothing to alter");
  return JEXBuffer(asBytes(text.replace(at, from.size(), to)));
}

TEST_F(Encodings, AKeyUnderACostlyOrUnknownSchemeIsRefusedBeforeAnythingIsDerived) {
  writeBytes("key.der", TestKey::ec().privateKeyInfo());
  // The iteration count 65536 is 0x010000, which is the INTEGER that kCount looks for. It takes
  // three bytes, as does 0x7fffff, or 8,388,607, so one can replace the other in place.
  openssl(
      "pkcs8 -topk8 -inform DER -in key.der -outform DER -out encrypted.der -v2 aes-256-cbc -v2prf "
      "hmacWithSHA1 -iter 65536 -passout 'pass:" +
      std::string(kPassword) + "'");
  const JEXBuffer made = readBytes("encrypted.der");
  constexpr std::string_view kCount{"\x02\x03\x01\x00\x00", 5};
  constexpr std::string_view kPbes2{"\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0d", 9};
  const struct {
    const char* what;
    JEXBuffer der;
    int code;
  } cases[] = {
      {"as made", made, JEXKM_OK},
      // Two blocks of HMAC-SHA1 for the key of AES-256 cost more than one PBKDF2-HMAC-SHA256 at the bound.
      {"at 8,388,607 iterations of HMAC-SHA1", altered(made, kCount, {"\x02\x03\x7f\xff\xff", 5}),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"under PBMAC1, which encrypts nothing",
       altered(made, kPbes2, {"\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0e", 9}),
       JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM},
  };
  for (const auto& [what, der, code] : cases) {
    // Just the encoding and its length are filled in. The first case succeeds with that, so the
    // scheme is read from the encoding and not from algorithmOid.
    JEXKM_EPKIItem record{};
    record.der = const_cast<uint8_t*>(der.data());
    record.derLen = lengthOf(der);
    JEXKM_PrivKeyInfoItem* decrypted = nullptr;
    EXPECT_CODE(JEXKM_GetPrivKeyInfoItemFromEPKIItem(&record, kPassword, &decrypted), code) << what;
    // A record comes back exactly when the call succeeds.
    EXPECT_EQ(decrypted == nullptr, code != JEXKM_OK) << what;
    JEXKM_FreePrivKeyInfoItem(decrypted);
  }
}

}  // namespace
}  // namespace jex::test
