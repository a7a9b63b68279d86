// Private keys on their way between a key database and a key ring: which ones a ring can hold, and what the
// keys of a foreign ring may cost to decrypt.
#include "asn1/oid.h"
#include "asn1/pkcs10.h"
#include "asn1/utility.h"
#include "asn1/writer.h"
#include "jexlyr/crypto/digest.h"
#include "jexlyr/crypto/pbe.h"
#include "keyring/foreign_ring.h"
#include "keyring/jexkmwebdb.h"
#include "registry/open_database.h"
#include "support/derivation_meter.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr int64_t kBound = kMaxIterations;
constexpr Oid kHmacWithSha512{1, 2, 840, 113549, 2, 11};

/// PBES2 with PBKDF2 and AES-256-CBC, around a ciphertext that no password opens: what costs too much is
/// refused before anything is derived.
JEXBuffer costlyKey(int64_t iterations, const Oid& prf = JEXASNOID::VALUE_HMACWithSHA256) {
  JEXBuffer der;
  DerWriter writer(der);
  // Writes a SEQUENCE of an identifier and whatever `addParameters` adds. It nests here: PBES2
  // holds PBKDF2 and the cipher, and PBKDF2 holds the function that it iterates.
  const auto algorithm = [&](const Oid& oid, const auto& addParameters) {
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(oid);
      addParameters();
    });
  };
  writer.nest(AsnTag::Sequence, [&] {
    algorithm(JEXASNOID::VALUE_PBES2, [&] {
      writer.nest(AsnTag::Sequence, [&] {
        algorithm(JEXASNOID::VALUE_PBKDF2, [&] {
          writer.nest(AsnTag::Sequence, [&] {
            writer.add(AsnTag::OctetString, asBytes("saltsalt"));
            writer.add_integer(iterations);
            algorithm(prf, [&] { writer.add_null(); });
          });
        });
        algorithm(JEXASNOID::VALUE_AES256_CBC, [&] { writer.add(AsnTag::OctetString, JEXBuffer(16)); });
      });
    });
    // Three whole AES blocks, so that the length gives no reason of its own to refuse the key.
    writer.add(AsnTag::OctetString, JEXBuffer(48));
  });
  return der;
}

/// A PrivateKeyInfo of an algorithm that no one knows, with `size` bytes of key.
JEXKRYKey unknownKey(size_t size) {
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_integer(0);
    writer.nest(AsnTag::Sequence, [&] { writer.add_oid(Oid{1, 3, 6, 1, 4, 1, 32473, 99}); });
    writer.add(AsnTag::OctetString, JEXBuffer(size));
  });
  return JEXKRYKey::fromPrivateKeyInfo(der);
}

// The file names are fixed: old.kdb is converted to a.kyr, and a.kyr to new.kdb. A test that
// converts more than once has to remove the databases in between. Both directions use
// kRingPassword for the ring and kPassword for the database, which differ in purpose and must not
// be swapped in the calls.
class RingKeys : public WithLibrary {
 protected:
  static int toRing() { return JEXKM_Kdb2Kyr("old.kdb", kPassword, "a.kyr", kRingPassword); }
  // Returns the code and asserts nothing, since half of the callers expect a failure. Keys in the
  // records must be encrypted under kRingPassword, as ringKeyOf does by default.
  static int fromRingOf(const std::vector<ForeignRecord>& records) {
    writeBytes("a.kyr", foreignRing(records));
    return JEXKM_Kyr2Kdb("a.kyr", kRingPassword, "new.kdb", kPassword);
  }

  // An item with a private key and a label but no certificate and no request, which a key ring has
  // no record kind for.
  static JEXKeyItem bareKey(const TestKey& key, const std::string& label) {
    return JEXKeyItem(JEXKRYKey::fromPrivateKeyInfo(key.privateKeyInfo()), label);
  }

  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestCert leaf = root.issue(leafSpec("Leaf"));
};

TEST_F(RingKeys, AKeyWithoutACertificateGoesThereAndBack) {
  const TestKey ec = TestKey::ec();
  const TestKey rsa = TestKey::rsa();
  const TestKey pending = TestKey::ec();
  const JEXKM_DB_HANDLE old = createDatabase("old.kdb");
  ASSERT_OK(storeCa(old, "root", root));
  ASSERT_OK(insertKey(old, "server", leaf, /*isDefault=*/true));
  storeItem(old, bareKey(ec, "bare EC"));
  storeItem(old, bareKey(rsa, "server"));  // Bare keys have labels of their own.
  ASSERT_OK(insertRequest(old, "pending", pending));
  ASSERT_OK(toRing());

  // The format takes every key without a certificate for a request, whose subject and public key its reader
  // decodes.
  KeyRing ring;
  ASSERT_OK(WebDb_ReadFile("a.kyr", kRingPassword, ring));
  std::vector<std::tuple<std::string, JEXBuffer, JEXBuffer>> keysWithoutCertificate;
  for (const KeyRingRecord& record : ring.records) {
    // A key with a certificate is left out here, so the two items labelled \"server\" yield one
    // entry, that of the bare RSA key.
    if (record.certificates.empty() && !record.encryptedPrivateKey.empty())
      keysWithoutCertificate.emplace_back(record.labelText(), record.subjectName, record.publicKeyInfo);
  }
  // An empty SEQUENCE, the encoding of a name without any parts. It marks a bare key, while a real
  // request keeps the name it was made with.
  const JEXBuffer emptyName = JEXUtility::hexStringToBinary("3000");
  EXPECT_THAT(keysWithoutCertificate,
              testing::UnorderedElementsAre(
                  std::tuple{"bare EC", emptyName, ec.subjectPublicKeyInfo()},
                  std::tuple{"server", emptyName, rsa.subjectPublicKeyInfo()},
                  std::tuple{"pending", nameOf("Request"), pending.subjectPublicKeyInfo()}));

  ASSERT_OK(JEXKM_Kyr2Kdb("a.kyr", kRingPassword, "new.kdb", kPassword));
  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  // \"pending\" is not among the keys: its name was not empty, so it came back as a request, which
  // the last line checks.
  EXPECT_THAT(storedLabels(db, ItemKind::Key), testing::UnorderedElementsAre("bare EC", "server"));
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "bare EC")->epki), ec.subjectPublicKeyInfo());
  // The default is the key with the certificate, and the bare key that shares its label has not
  // displaced it, as the certificate below confirms.
  EXPECT_EQ(defaultLabelOf(db), "server");
  EXPECT_EQ(certificateOf(db, "server"), leaf.der);
  EXPECT_THAT(requestLabelsOf(db), ElementsAre("pending"));
}

TEST_F(RingKeys, AKeyWithoutACertificateIsTheOneItsRecordSays) {
  // The record names the root's public key but encrypts the leaf's private key. Reading has to
  // compare the two, or a key would be stored under an identity that is not its own.
  ForeignRecord othersKey{
      .label = labelField("bare"), .publicKey = root.key.subjectPublicKeyInfo(), .key = ringKeyOf(leaf.key)};
  // The first record is good by itself, yet no database appears: one bad record fails the
  // conversion as a whole.
  EXPECT_CODE(fromRingOf({certificateRecord("root", root), othersKey}), JEXKM_ERR_VALIDATION_KEY_PAIR);
  EXPECT_FALSE(JEXKM_IsFilePresent("new.kdb"));

  // As earlier releases wrote it, with no subject, and as this one does, with the empty name.
  ASSERT_OK(fromRingOf({{.label = labelField("bare"), .key = ringKeyOf(leaf.key)},
                        {.label = labelField("named"),
                         .subject = JEXUtility::hexStringToBinary("3000"),
                         .publicKey = root.key.subjectPublicKeyInfo(),
                         .key = ringKeyOf(root.key)}}));
  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  EXPECT_THAT(storedLabels(db, ItemKind::Key), testing::UnorderedElementsAre("bare", "named"));
  // An absent subject and an empty one both mean a bare key, so neither record may turn into a
  // request.
  EXPECT_THAT(requestLabelsOf(db), IsEmpty());
}

TEST_F(RingKeys, AKeyThatNoRecordCanHoldIsRefusedBeforeAnythingIsWritten) {
  const JEXKM_DB_HANDLE old = createDatabase("old.kdb");
  ASSERT_OK(insertKey(old, "server", root));
  // The key alone has 8,000 bytes, as much as a whole record may take with its header, and
  // encryption and the other fields come on top.
  storeItem(old, JEXKeyItem(unknownKey(8000), "too large"));
  // Any text will do. It stands for a ring from an earlier run, which a refused conversion must
  // not touch.
  writeText("a.kyr", "old");

  ASSERT_OK(JEXKM_StartTrace(nullptr, "trace", JEXKM_TRACE_LEVEL_ALL, 0));
  EXPECT_CODE(toRing(), JEXKM_ERR_FILE_WRITE);
  JEXKM_StopTrace();
  // The code is the same for any failed write, so the trace has to name the item that was too
  // large.
  EXPECT_THAT(readText("trace"), HasSubstr("too large"));
  EXPECT_EQ(readText("a.kyr"), "old");
}

TEST_F(RingKeys, NoRingIsWrittenThatCannotComeBack) {
  const TestKey other = TestKey::ec();
  // The certificate holds the leaf's public key, while both items below carry the private key of
  // `other`. Going back, such a pair would be refused, so it must not get into a ring in the first
  // place.
  const JEXCertItem certificate(CertRecord::fromDer(leaf.der), "mismatched");
  const struct {
    const char* what;
    JEXStoreItem item;
  } cases[] = {
      {"a certificate with another's key", JEXKeyCertItem(bareKey(other, ""), certificate)},
      {"a request with another's key",
       JEXKeyCertReqItem(bareKey(other, "mismatched"),
                         decode<JEXASNCertificationRequest>(requestFor(leaf.key)))},
  };
  for (const auto& [what, item] : cases) {
    // Each case needs a database with one mismatched item, so the one from the case before is
    // removed.
    JEXKM_RemoveKeyDb("old.kdb");
    const JEXKM_DB_HANDLE old = createDatabase("old.kdb");
    // A good key is there as well: the conversion must not write a ring with just the part that is
    // in order.
    ASSERT_OK(insertKey(old, "server", root));
    storeItem(old, item);
    EXPECT_CODE(toRing(), JEXKM_ERR_VALIDATION_KEY_PAIR) << what;
    EXPECT_FALSE(JEXKM_IsFilePresent("a.kyr")) << what;
  }
}

TEST_F(RingKeys, ARingOfManySmallKeysComesBack) {
  constexpr int kKeys = 300;
  const JEXKM_DB_HANDLE old = createDatabase("old.kdb");
  {
    const OpenDatabase database(old);
    // One transaction holds all the insertions. It is committed and gone before the conversion
    // opens old.kdb by its name.
    JEXDataStore::Transaction transaction(database.store());
    for (int i = 0; i < kKeys; ++i) storeItem(old, bareKey(TestKey::ec(), std::to_string(i)));
    transaction.commit();
  }
  // The ring is our own, so its 300 keys cost whatever the writer chose. The limit on what a ring
  // may cost to decrypt has to leave room for that.
  ASSERT_OK(toRing());
  ASSERT_OK(JEXKM_Kyr2Kdb("a.kyr", kRingPassword, "new.kdb", kPassword));
  EXPECT_EQ(storedLabels(openDatabase("new.kdb"), ItemKind::Key).size(), size_t{kKeys});
}

TEST_F(RingKeys, ARingOfAnySizeWrittenAtUpToTenThousandIterationsComesBack) {
  const struct {
    // Together 300 times 2,048 makes 614,400 iterations, and 80 times 10,000 makes 800,000. Both
    // sums must be allowed for rings of these sizes.
    int requests;
    uint16_t iterations;
  } cases[] = {{300, 2048}, {80, 10'000}};  // The count of the release before this one, and the most.
  for (const auto& [requests, iterations] : cases) {
    SCOPED_TRACE(iterations);
    std::vector<ForeignRecord> records;
    for (int i = 0; i < requests; ++i) {
      const TestKey key = TestKey::ec();
      const std::string label = std::to_string(i);
      // Spelled out because requestRecord has no parameter for the iterations. Label and subject
      // agree, as they do there.
      records.push_back({.label = labelField(label),
                         .subject = nameOf(label),
                         .publicKey = key.subjectPublicKeyInfo(),
                         .key = ringKeyOf(key, kRingPassword, asBytes("saltsalt"), iterations)});
    }
    ASSERT_OK(fromRingOf(records));
    const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
    EXPECT_EQ(requestLabelsOf(db).size(), static_cast<size_t>(requests));
    // The handle is closed first, so that the file can be removed and the next case starts without
    // a database.
    EXPECT_OK(JEXKM_CloseKeyDb(db));
    EXPECT_OK(JEXKM_RemoveKeyDb("new.kdb"));
  }
}

TEST_F(RingKeys, UnderTheRingsOwnPasswordEachKeyIsDerivedOnce) {
  std::vector<ForeignRecord> records;
  for (const char* label : {"a", "b", "c"}) {
    const TestCert certificate = TestCert::selfSigned(leafSpec(label));
    ForeignRecord record = keyRecord(label, certificate);
    // Replaces the key from keyRecord with one under PBES2, still under the ring's password.
    record.key =
        encryptPrivateKey(JEXASNOID::Type::PBES2, certificate.key.privateKeyInfo(), asBytes(kRingPassword));
    records.push_back(std::move(record));
  }
  writeBytes("a.kyr", foreignRing(records));
  // The count runs from the meter's construction to its reading, and so includes opening the new
  // database. Both conversions take the same steps, which leaves the passwords as the one
  // difference between the two counts.
  const auto iterationsOfConversion = [](const char* database, const char* password) {
    const DerivationMeter meter;
    EXPECT_OK(JEXKM_Kyr2Kdb("a.kyr", kRingPassword, database, password));
    EXPECT_EQ(storedLabels(openDatabase(database, "rw", password), ItemKind::KeyCert).size(), 3U);
    return meter.read().iterations;
  };
  // Where ring and database share a password, a second derivation per key, to check or to encrypt
  // it again, would show as a higher first count.
  EXPECT_EQ(iterationsOfConversion("same.kdb", kRingPassword),
            iterationsOfConversion("other.kdb", kPassword));
}

TEST_F(RingKeys, AForeignRingAsksForNoMoreDerivationThanItsSizeAllows) {
  // Takes the label and certificate of an ordinary record and swaps in the costly key; `request`
  // below does the same for a record without a certificate.
  const auto withKey = [&](const char* label, const JEXBuffer& key) {
    ForeignRecord record = keyRecord(label, leaf);
    record.key = key;
    return record;
  };
  const auto request = [&](const char* label, const JEXBuffer& key) {
    ForeignRecord record = requestRecord(label, leaf.key);
    record.key = key;
    return record;
  };
  const JEXBuffer atBound = costlyKey(kBound);
  // No key asks for more iterations than the bound. The first case is too much because of its
  // costlier function, the others because of the sum over the ring, to which requests count as
  // well as keys with certificates.
  const struct {
    const char* what;
    std::vector<ForeignRecord> records;
  } cases[] = {
      {"HMAC-SHA512 at the bound", {withKey("a", costlyKey(kBound, kHmacWithSha512))}},
      {"three keys at the bound", {withKey("a", atBound), withKey("b", atBound), withKey("c", atBound)}},
      {"a key and a request at the bound", {withKey("a", atBound), request("b", atBound)}},
  };
  for (const auto& [what, records] : cases) {
    // These ciphertexts open under no password, so the code also tells this refusal apart from a
    // key that was tried and failed.
    EXPECT_CODE(fromRingOf(records), JEXKM_ERR_CRYPTO_ALGORITHM) << what;
    EXPECT_FALSE(JEXKM_IsFilePresent("new.kdb")) << what;
  }
}

}  // namespace
}  // namespace jex::test
