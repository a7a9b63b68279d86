/*
 * Turns key pairs, requests, certificates and CRLs into the library's C records and compares the
 * fields with the items they came from. Private keys and signatures go to openssl through files,
 * so an independent implementation judges the encodings. KeyRecords reads its items back from each
 * kind of database, where private keys are encrypted; ItemRecords uses items that were never
 * stored.
 */
#include "records/key_item.h"

#include "asn1/records.h"
#include "base/base64.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "records/request_item.h"
#include "registry/open_database.h"
#include "support/database.h"

namespace jex::test {
namespace {

using testing::HasSubstr;

/// The key that openssl finds in the record, under the database's password.
std::string publicKeyIn(const JEXKM_EPKIItem& encrypted) {
  writeBytes("key.der", {encrypted.der, encrypted.derLen});
  const std::string pem =
      openssl(std::string("pkey -inform DER -in key.der -pubout -passin 'pass:") + kPassword + "'");
  return JEXUtility::binaryToHexString(PemReader(pem).next().value().decode());
}

std::string publicKeyOf(const JEXStoreItem& item) {
  return JEXUtility::binaryToHexString(item.subjectPublicKeyInfo());
}

/// hasPrivateKey, hasCertificate, isCrl, isTrusted and isDefault.
std::string flagsOf(const JEXKM_KeyItem& record) {
  std::string flags;
  // The order gives each digit its meaning: "11001" is a private key with a certificate, neither a
  // CRL nor trusted, but the default.
  for (const uint32_t flag :
       {record.hasPrivateKey, record.hasCertificate, record.isCrl, record.isTrusted, record.isDefault}) {
    flags += std::to_string(flag);
  }
  return flags;
}

class KeyRecords : public WithDatabase {};
ON_EACH_DATABASE_KIND(KeyRecords);

TEST_P(KeyRecords, CarryTheCertificateAndAKeyThatOpensslDecrypts) {
  JEXKeyCertItem item = newKeyCertItem("Zoë");
  item.setDefault(true);
  storeItem(db, item);
  const auto record =
      KMLYR_GetKeyItemFromKeyCertItem(JEXKeyCertItem(storedItems(db, ItemKind::KeyCert).at(0)));

  EXPECT_STREQ(record->label, "Zoë");
  EXPECT_EQ(flagsOf(*record), "11001");
  EXPECT_EQ(record->keySize, 256U);
  EXPECT_STREQ(record->certList->item->subject->commonName, "Zoë");
  EXPECT_EQ(record->certList->next, nullptr);

  const JEXKM_EPKIItem& key = *record->epki;
  EXPECT_EQ(publicKeyIn(key), publicKeyOf(item));
  EXPECT_STREQ(key.algorithmOid, "1.2.840.113549.1.5.13");
  EXPECT_STREQ(key.algorithmName, "PBES2");
  // The encoding is a SEQUENCE of the algorithm and the encrypted data. Comparing only its end
  // skips the outer tag and length, yet shows that both members are exact and in order.
  JEXBuffer members(ByteView(key.algorithmDer, key.algorithmDerLen));
  members.append({key.encryptedDataDer, key.encryptedDataDerLen});
  EXPECT_TRUE(asText({key.der, key.derLen}).ends_with(asText(members)));
}

TEST_P(KeyRecords, OfARequestCarryItsKey) {
  const JEXKeyCertReqItem item = newRequestItem("pending");
  storeItem(db, item);
  const OpenDatabase open(db);
  // A key pair record and an item each have their own conversion. Both must give the same fields
  // except recordId, which is nonzero only for the key pair record.
  const auto record = isLyr() ? KMLYR_GetReqKeyItemFromKeyPairRec(
                                    *open.entry().keyDb->findKeyPairRecord(ItemQuery::byLabel("pending")))
                              : KMLYR_GetReqKeyItemFromKeyCertReqItem(
                                    JEXKeyCertReqItem(storedItems(db, ItemKind::Request).at(0)));

  EXPECT_STREQ(record->label, "pending");
  EXPECT_EQ(record->recordId != 0, isLyr());
  EXPECT_EQ(record->keySize, 256U);
  EXPECT_STREQ(record->certReq->info->subject->commonName, "pending");
  EXPECT_EQ(publicKeyIn(*record->epki), publicKeyOf(item));
}

using ItemRecords = WithLibrary;

TEST_F(ItemRecords, ShowOnlyWhatTheirKindHas) {
  JEXKeyCertItem pair = newKeyCertItem("pair");
  pair.setTrusted(true);
  const auto unencrypted = KMLYR_GetKeyItemFromKeyCertItem(pair);
  EXPECT_EQ(flagsOf(*unencrypted), "11010");
  // No password has encrypted this key, so epki is null although hasPrivateKey is 1. Test the
  // pointer, not the flag, before reading epki.
  EXPECT_EQ(unencrypted->epki, nullptr);

  const auto certificate = KMLYR_GetKeyItemFromCertItem(JEXCertItem(pair.certificate(), "certificate"));
  EXPECT_EQ(flagsOf(*certificate), "01000");
  EXPECT_EQ(certificate->keySize, 256U);

  JEXKeyItem keyItem(pair.getPrivateKey(), "key");
  keyItem.setTrusted(true);
  keyItem.setDefault(true);
  const auto key = KMLYR_GetKeyItemFromKeyItem(keyItem);
  // Trust and default are set on the item, but a key without a certificate does not show them.
  EXPECT_EQ(flagsOf(*key), "10000");
  EXPECT_EQ(key->keySize, 256U);
  EXPECT_EQ(key->certList, nullptr);

  const JEXBuffer der = readBytes(vectorFile("x509/PKITS_data/crls/GoodCACRL.crl"));
  const auto crl = KMLYR_GetKeyItem(JEXCrlItem(decode<JEXASNCertificateList>(der), "crl"));
  EXPECT_EQ(flagsOf(*crl), "00100");
  EXPECT_EQ(crl->keySize, 0U);
  EXPECT_EQ(JEXBuffer(ByteView(crl->crlDer, crl->crlDerLen)), der);
}

TEST_F(ItemRecords, OfARequestHoldPartsThatOpensslVerifies) {
  const JEXBuffer der = readBytes(vectorFile("x509/requests/rsa_sha256.der"));
  const auto request = KMLYR_GetCertReqItemFromAsnCertReq(decode<JEXASNCertificationRequest>(der));
  const JEXKM_CertReqInfoItem& info = *request->info;

  writeBytes("info", {info.der, info.derLen});
  writeBytes("key", {info.subjectPublicKeyInfoDer, info.subjectPublicKeyInfoDerLen});
  writeBytes("signature", {request->signature, request->signatureLen});
  // The signature covers the exact DER of the info, so one changed byte in it would make the
  // verification fail.
  EXPECT_THAT(openssl("dgst -sha256 -keyform DER -verify key -signature signature info"),
              HasSubstr("Verified OK"));

  EXPECT_EQ(JEXBuffer(ByteView(request->der, request->derLen)), der);
  EXPECT_STREQ(request->signatureAlgorithmOid, "1.2.840.113549.1.1.11");
  EXPECT_STREQ(request->signatureAlgorithmName, "sha256WithRSAEncryption");
  // A SEQUENCE of 13 bytes (0d): 11 for the OID with its tag and length, 2 for the NULL parameters
  // (0500).
  EXPECT_EQ(
      JEXUtility::binaryToHexString({request->signatureAlgorithmDer, request->signatureAlgorithmDerLen}),
      "300d06092a864886f70d01010b0500");
  EXPECT_EQ(info.keySize, 2048U);
  // An empty attribute set keeps its tag and a zero length, so the field has two bytes.
  EXPECT_EQ(JEXUtility::binaryToHexString({info.attributesDer, info.attributesDerLen}), "a000");
}

}  // namespace
}  // namespace jex::test
