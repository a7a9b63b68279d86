// What the conversions leave unused of the routines on records.

#include "keyring/db_records.h"
#include "keyring/foreign_ring.h"
#include "keyring/record_insertion.h"
#include "keyring/record_mapping.h"

namespace jex::test {
namespace {

using testing::ElementsAre;

// A chain of three, root, intermediate and leaf, from which the tests leave out a link or replace
// one. The records come from a real ring file, so they have passed through the reader before they
// are inserted.
class Records : public WithLibrary {
 protected:
  /// Those of a ring under the database's password, with every key flagged as the default.
  static JEXASNKeyRecordContainer keyRecordsOf(const std::vector<ForeignRecord>& source) {
    writeBytes("a.kyr", foreignRing(source, kPassword));
    JEXASNKeyRecordContainer records;
    EXPECT_OK(WebDb_ReadKeyRecords(records, "a.kyr", kPassword));
    // With more than one record claiming to be the default, the insertion has to choose, which is
    // what the test of the default looks at.
    for (JEXASNKeyRecord& record : records) record.flags.set_flags(true, record.getEncryptedPrivateKeyInfo());
    return records;
  }

  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestCert intermediate = root.issue(caSpec("Intermediate"));
  const TestCert leaf = intermediate.issue(leafSpec("Leaf"));
};

TEST_F(Records, AValidatedInsertionPutsIssuersFirstAndRefusesAForgery) {
  const JEXKM_DB_HANDLE db = createDatabase("a.kdb");
  const auto records =
      keyRecordsOf({certificateRecord("intermediate", intermediate), certificateRecord("leaf", leaf)});
  const InsertionRules validated{.validate = true, .ignoreDup = true};
  // The root is neither in the database nor among the records, so the chain ends at the
  // intermediate. The same records pass once the root has been inserted.
  EXPECT_CODE(KMLYR_InsertKeyRecords(db, records, validated), JEXKM_ERR_INVALID_CERT_CHAIN);

  ASSERT_OK(KMLYR_InsertKeyRecords(db, keyRecordsOf({certificateRecord("root", root)}), {.validate = true}));
  ASSERT_OK(KMLYR_InsertKeyRecords(db, records, validated));
  // Issued by a double of the intermediate with a key of its own, so the issuer is found by name
  // and it is the signature that gives the forgery away.
  const TestCert forged = intermediate.impostor().issue(leafSpec("Forged"));
  EXPECT_CODE(KMLYR_InsertKeyRecords(db, keyRecordsOf({certificateRecord("forged", forged)}), validated),
              JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  // Without ignoreDup, a label that is already there is an error and not a record to pass over.
  EXPECT_CODE(KMLYR_InsertKeyRecords(db, records, {}), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_THAT(storedLabels(db), ElementsAre("root", "intermediate", "leaf"));
}

TEST_F(Records, AnInsertionKeepsOneDefaultAndReplacesNoKey) {
  // With preferNew the default goes to the first record and not to \"second\", although both are
  // flagged. If that first record is passed over because its label exists, as in the last case,
  // the old default stays and \"second\" does not inherit it.
  const struct {
    const char* firstLabel;
    bool preferNew;
    const char* winner;
  } cases[] = {{"first", false, "old"}, {"first", true, "first"}, {"old", true, "old"}};
  for (const auto& [firstLabel, preferNew, winner] : cases) {
    JEXKM_RemoveKeyDb("a.kdb");
    const JEXKM_DB_HANDLE db = createDatabase("a.kdb");
    ASSERT_OK(insertKey(db, "old", root, /*isDefault=*/true));
    const auto records =
        keyRecordsOf({keyRecord(firstLabel, leaf, kPassword), keyRecord("second", intermediate, kPassword)});
    ASSERT_OK(KMLYR_InsertKeyRecords(db, records, {.ignoreDup = true, .preferNew = preferNew}));

    for (const JEXStoreItem& item : storedItems(db, ItemKind::KeyCert)) {
      EXPECT_EQ(item.isDefault(), item.getLabelAsString() == winner) << item.getLabelAsString();
    }
    // In the last case the incoming \"old\" carried the leaf's certificate, so the root's proves
    // that nothing was replaced.
    EXPECT_EQ(certificateOf(db, "old"), root.der);
  }
}

TEST_F(Records, EachKindCanBeReadAloneAndTakenApart) {
  const JEXBuffer crl = root.crl();
  writeBytes("a.kyr",
             foreignRing({certificateRecord("root", root), requestRecord("pending", leaf.key), {.crl = crl}},
                         kRingPassword, 77));
  DatabaseRecords read;
  int64_t expiry = 0;
  // All three read the same file, and each takes the one record of its kind: the certificate, the
  // request with its key, and the CRL.
  ASSERT_OK(WebDb_ReadKeyRecords(read.keyRecords, "a.kyr", kRingPassword));
  ASSERT_OK(WebDb_ReadKeyPairRecords(read.keyPairs, "a.kyr", kRingPassword));
  ASSERT_OK(WebDb_ReadCRLRecords(read.crls, "a.kyr", kRingPassword));
  ASSERT_OK(WebDb_ReadExpiry("a.kyr", kRingPassword, expiry));
  ASSERT_THAT((std::array{read.keyRecords.size(), read.keyPairs.size(), read.crls.size()}),
              ElementsAre(1, 1, 1));
  EXPECT_EQ(expiry, 77);

  OutBuffer certificate;
  ASSERT_OK(KMLYR_ExtractDERCertFromKeyRec(&certificate.data, &certificate.length, read.keyRecords[0]));
  EXPECT_EQ(certificate.bytes(), root.der);
  JEXBuffer request;
  // No password is passed here, so whatever the request needs, its signature included, has to be
  // in the record already. openssl then checks that signature.
  ASSERT_OK(KMLYR_ReCreateCertReqFromKeyPairRecord(read.keyPairs[0], request));
  writeBytes("request.der", request);
  EXPECT_THAT(openssl("req -inform DER -in request.der -noout -verify"), testing::HasSubstr("verify OK"));

  JEXASNCertificateContainer certificates;
  KMLYR_GetCertificateContainer(read.keyRecords, certificates);
  EXPECT_TRUE(KMLYR_IsMemberCert(decode<JEXASNx509Certificate>(root.der), certificates));
  EXPECT_FALSE(KMLYR_IsMemberCert(decode<JEXASNx509Certificate>(leaf.der), certificates));
  JEXASNKeyRecord copy = read.keyRecords[0];
  EXPECT_TRUE(KMLYR_IsMemberKeyRec(copy, read.keyRecords));
  // Membership compares the flags too: the certificate is still the same, but the changed copy no
  // longer counts as a member.
  copy.flags.set_flags(true, false);
  EXPECT_FALSE(KMLYR_IsMemberKeyRec(copy, read.keyRecords));
}

}  // namespace
}  // namespace jex::test
