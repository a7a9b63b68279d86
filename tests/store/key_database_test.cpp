// What is particular to the LYR key database.
#include <sqlite3.h>

#include "asn1/records.h"
#include "jexlyr/store/kdb/sqlite.h"
#include "store/files.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;
using testing::AnyOf;
using testing::ElementsAre;
using testing::IsEmpty;
using Transaction = JEXDataStore::Transaction;

/// A file as any user of SQLite sees it.
class Intruder {
 public:
  // SQLite's plain open reads and writes, and makes a missing file at the first write. That is how
  // "foreign" comes into being below.
  explicit Intruder(const std::string& name) { sqlite3_open(name.c_str(), &database_); }
  Intruder(const Intruder&) = delete;
  ~Intruder() { sqlite3_close(database_); }

  // One string may hold several statements, as the ATTACH cases need. A failing one throws, so a
  // test can't pass on a change that was not made. Used as a temporary, the object closes its
  // connection before the next statement of the test runs.
  void run(const std::string& statements) {
    if (sqlite3_exec(database_, statements.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(database_));
    }
  }

 private:
  sqlite3* database_ = nullptr;
};

void copyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

class LyrDatabase : public InWorkspace {
 protected:
  /// "a.kdb", closed.
  static void createFilled() {
    // The certificate and the key go into a.kdb, the request into a.rdb and the CRL into a.crl.
    // The store goes out of scope here, so tests may then copy, change or remove the files.
    const auto store = createStore("a.kdb");
    add(*store, newCert("ca"));
    add(*store, newKeyCert("own"));
    add(*store, newRequest("pending"));
    add(*store, newCrl("crl"));
  }
};

TEST_F(LyrDatabase, CreatesThreePrivateFilesOrLeavesTheFolderAsItWas) {
  // One file stands in the way at a time. With a.crl taken, for instance, creation must fail
  // without leaving an a.kdb or a.rdb behind, and without touching the file that was there.
  for (const char* name : {"a.kdb", "a.rdb", "a.crl"}) {
    writeText(name, "someone's");
    EXPECT_EQ(errorOf([] { createStore("a.kdb"); }), DbError::AlreadyExists);
    EXPECT_THAT(filesHere(), ElementsAre(name));
    EXPECT_EQ(readText(name), "someone's");
    fs::remove(name);
  }
  // A key file named a.rdb would have the name of its own request file.
  EXPECT_EQ(errorOf([] { createStore("a.rdb"); }), DbError::Create);
  EXPECT_EQ(errorOf([] { createStore("nowhere/a.kdb"); }), DbError::Create);
  {
    // This limit lets creation start but not finish, so the check after it shows that partly made
    // files are removed again.
    const FileSizeLimit full(1000);
    EXPECT_EQ(errorOf([] { createStore("a.kdb"); }), DbError::Create);
  }
  EXPECT_THAT(filesHere(), IsEmpty());

  // Leftovers of an earlier database. SQLite names a super-journal "-mj" and then hexadecimal
  // digits, so the first two go when the new database is made, while "-mjournal" does not fit the
  // pattern and must stay. The prefix "file:" shows that the name is taken literally and not as a
  // URI.
  for (const char* name : {"file:a.kdb-journal", "file:a.kdb-mj0123AB9CD", "file:a.kdb-mjournal"})
    writeText(name, "old");
  EXPECT_EQ(managerOf(*createStore("file:a.kdb", true)).getDatabaseKind(), JEXDBManager::Kind::Strong);
  EXPECT_THAT(filesHere(), ElementsAre("file:a.crl", "file:a.kdb", "file:a.kdb-mjournal", "file:a.rdb"));
  for (const char* name : {"file:a.kdb", "file:a.rdb", "file:a.crl"}) EXPECT_EQ(modeOf(name), 0600U);
}

TEST_F(LyrDatabase, TellsFilesByTheirContentAndLeavesOthersUntouched) {
  createFilled();
  createStore("b.p12");
  copyFile("a.kdb", "lyr.p12");
  copyFile("b.p12", "pkcs12.kdb");
  // Something that looks like a journal lies beside a file that is no database. Opening must not
  // play it back, so the bytes are compared with b.p12 afterwards.
  writeText("pkcs12.kdb-journal", std::string(2000, 'x'));
  EXPECT_STREQ(openStore("lyr.p12")->getInstanceName(), "JEXDBDataStore");
  EXPECT_STREQ(openStore("pkcs12.kdb")->getInstanceName(), "JEXP12DataStore");
  EXPECT_EQ(readBytes("pkcs12.kdb"), readBytes("b.p12"));

  writeText("empty", "");
  writeText("text", "no database");
  // A real SQLite database, even with a table called items, is still not a key database. Nor is
  // a.rdb when it is opened by itself.
  Intruder("foreign").run("CREATE TABLE items(x)");
  fs::create_directory("folder");
  for (const std::string name : {"empty", "text", "foreign", "folder", "a.rdb"}) {
    EXPECT_EQ(errorOf([&] { openStore(name); }), DbError::InvalidFileType) << name;
  }
  EXPECT_EQ(errorOf([] { openStore("missing"); }), DbError::NotFound);
}

TEST_F(LyrDatabase, ReportsEveryChangeToAFileAsCorruption) {
  createFilled();
  // Taken before the update below, so that "earlier" holds an older but genuine state of "own".
  // Without that update, putting the old rows back would change nothing and there would be nothing
  // to detect.
  copyFile("a.kdb", "earlier");
  {
    const auto store = openStore("a.kdb");
    JEXStoreItem own = itemAt(*store, "own");
    own.setTrusted(true);
    ASSERT_TRUE(store->updateItem(own, own));
  }

  // Where a label is given, the look-up of it must fail too: neither return the item nor miss it.
  const struct {
    const char* file;
    const char* change;
    // Null where only a full listing is checked. The renamed "ca" is tried under both names: the
    // old one must not be reported as missing, nor the new one return the item.
    const char* label = nullptr;
  } cases[] = {
      {"a.kdb", "UPDATE items SET label = 'CA' WHERE label = 'ca'", "ca"},
      {"a.kdb", "UPDATE items SET label = 'CA' WHERE label = 'ca'", "CA"},
      {"a.kdb", "UPDATE items SET label_hash = 7 WHERE label = 'ca'", "ca"},
      {"a.kdb", "UPDATE items SET flags = 1 WHERE label = 'ca'", "ca"},
      {"a.kdb", "UPDATE items SET kind = 0 WHERE label = 'own'", "own"},
      {"a.kdb", "UPDATE items SET id = 99 WHERE label = 'ca'", "ca"},
      {"a.kdb", "UPDATE items SET der = (SELECT der FROM items WHERE label = 'own')", "ca"},
      {"a.kdb", "UPDATE items SET key = NULL", "own"},
      {"a.kdb", "UPDATE items SET tag = NULL", "ca"},
      {"a.kdb", "DELETE FROM items WHERE label = 'ca'", "ca"},
      {"a.kdb", "ATTACH 'earlier' AS old; REPLACE INTO items SELECT * FROM old.items"},
      {"a.kdb", "ATTACH 'a.rdb' AS other; INSERT INTO items SELECT * FROM other.items"},
      {"a.kdb", "UPDATE header SET expiry = 1", "ca"},
      {"a.kdb", "UPDATE header SET salt = randomblob(16)", "ca"},
      {"a.kdb", "UPDATE header SET iterations = 2000000000", "ca"},
      {"a.kdb", "DELETE FROM header", "ca"},
      {"a.kdb", "CREATE TRIGGER lose AFTER INSERT ON items BEGIN DELETE FROM items; END", "ca"},
      {"a.rdb", "UPDATE items SET label = 'other'", "pending"},
      {"a.rdb", "DELETE FROM header", "pending"},
      {"a.crl", "DELETE FROM items", "crl"},
  };
  for (const auto& tampering : cases) {
    SCOPED_TRACE(tampering.change);
    copyFile(tampering.file, "intact");
    // This handle has read all items before the change, so it shows that nothing read earlier
    // hides the damage. The second check opens the store afresh, and there the opening itself may
    // be what fails.
    const auto openAlready = openStore("a.kdb");
    describe(*openAlready);
    Intruder(tampering.file).run(tampering.change);

    EXPECT_EQ(errorOf([&] { describe(*openAlready); }), DbError::Corruption);
    EXPECT_EQ(errorOf([&] {
                const auto store = openStore("a.kdb");
                tampering.label ? (void)JEXUtility::findItem(*store, tampering.label)
                                : (void)describe(*store);
              }),
              DbError::Corruption);
    // Each case must start from the same files, or a later one could fail because of an earlier
    // change.
    copyFile("intact", tampering.file);
  }
}

TEST_F(LyrDatabase, NeverAnswersWronglyWhicheverByteIsDamaged) {
  createFilled();
  // Opened while the file is intact, since the duplicates below are made from it.
  const auto original = openStore("a.kdb", kPassword, true);
  const auto expected = describe(*original);
  const JEXBuffer intact = readBytes("a.kdb");

  size_t noticed = 0;
  // Each nonzero byte is tried, but after a zero byte the walk skips ahead 61 places, which keeps
  // long empty stretches cheap.
  for (size_t place = 0; place < intact.size(); place += intact[place] ? 1 : 61) {
    JEXBuffer damaged = intact;
    // The bit changes with the place: at place 10 it is bit 2, so the byte is XORed with 4.
    // Exactly one bit differs from the intact file in each round.
    damaged[place] ^= 1 << place % 8;
    writeBytes("a.kdb", damaged);
    // A duplicate opens the file anew, without the price of a derivation.
    const ErrorNumber error = errorOf([&] {
      const auto store = original->duplicate();
      // "own" is third in the listing. An exception leaves the lambda before the comparisons, so
      // they judge only answers that were really given: damage may be reported or may not matter,
      // but must not alter a result.
      EXPECT_EQ(describe(itemAt(*store, "own")), expected[2]) << place;
      EXPECT_EQ(describe(*store), expected) << place;
    });
    noticed += error.value() != 0;
    EXPECT_THAT(
        error, AnyOf(ErrorNumber(0), ErrorNumber(DbError::Corruption), ErrorNumber(DbError::InvalidFileType)))
        << place;
  }
  // Guards against a run in which the damage hardly ever reached anything that is checked.
  EXPECT_GT(noticed, 1000U);
}

TEST_F(LyrDatabase, AnIntactKeyOutlivesDamageElsewhere) {
  createFilled();
  // The listing meets the altered "ca" and fails, yet looking up "own" must not depend on that
  // row, and its key must still open.
  Intruder("a.kdb").run("UPDATE items SET flags = 1 WHERE label = 'ca'");
  const auto store = openStore("a.kdb");
  EXPECT_EQ(errorOf([&] { describe(*store); }), DbError::Corruption);
  EXPECT_TRUE(keyOpensWith(itemAt(*store, "own"), kPassword));
}

TEST_F(LyrDatabase, AReaderThatHoldsTheFileSeesEveryCommitOfAnother) {
  createFilled();
  const auto reader = openStore("a.kdb", kPassword, true);
  const auto writer = openStore("a.kdb");
  std::vector<std::string> expected = labelsOf(*reader, ItemKind::Cert);
  // The reader stays open throughout, and its list grows from "ca" to four labels, then loses
  // "third" again.
  for (const std::string label : {"first", "second", "third"}) {
    add(*writer, newCert(label));
    expected.push_back(label);
    EXPECT_EQ(labelsOf(*reader, ItemKind::Cert), expected);
  }
  EXPECT_TRUE(writer->deleteItem(itemAt(*writer, expected.back())));
  expected.pop_back();
  EXPECT_EQ(labelsOf(*reader, ItemKind::Cert), expected);
}

TEST_F(LyrDatabase, AMissingCompanionIsEmptyAndIsMadeWhenNeeded) {
  createFilled();
  fs::remove("a.rdb");
  fs::remove("a.crl");
  const auto reader = openStore("a.kdb", kPassword, true);
  const auto writer = openStore("a.kdb");
  EXPECT_EQ(describe(*reader).size(), 2U);
  // A certificate belongs in the key file, so no companion appears. The request then makes a.rdb,
  // and the reader, opened while that file was missing, must find it.
  add(*writer, newCert("new"));
  EXPECT_THAT(filesHere(), ElementsAre("a.kdb"));

  add(*writer, newRequest("pending"));
  EXPECT_THAT(labelsOf(*reader, ItemKind::Request), ElementsAre("pending"));
  EXPECT_EQ(modeOf("a.rdb"), 0600U);
}

TEST_F(LyrDatabase, ADamagedOrForeignCompanionFailsOnlyWhatNeedsIt) {
  createFilled();
  add(*createStore("b.kdb"), newCrl("foreign"));
  // The companion of another key database, a truncated one, and plain text.
  for (const std::string& content :
       {readText("b.crl"), readText("a.crl").substr(0, 5000), std::string("a real CRL")}) {
    writeText("a.crl", content);
    const auto store = openStore("a.kdb");
    EXPECT_EQ(errorOf([&] { labelsOf(*store, ItemKind::Crl); }), DbError::Corruption);
    EXPECT_EQ(errorOf([&] { add(*store, newCrl("new")); }), DbError::Corruption);
    // A new password concerns the CRL file too, so the change fails as a whole. The next round
    // opens the store with the old password again, which works only if nothing was changed.
    EXPECT_EQ(errorOf([&] { store->changePassword(password(kPassword), password(kNewPassword)); }),
              DbError::Corruption);

    add(*store, newRequest("new"));
    // Deleted so that the next round can use the label again.
    EXPECT_TRUE(store->deleteItem(itemAt(*store, "new")));
    EXPECT_THAT(labelsOf(*store, ItemKind::KeyCert), ElementsAre("own"));
    EXPECT_EQ(readText("a.crl"), content);
  }
}

TEST_F(LyrDatabase, AKeyFileRestoredAloneAcceptsCompanionsThatHoldNothing) {
  auto store = createStore("a.kdb");
  // Leaves an a.rdb that exists but holds no items.
  add(*store, newRequest("pending"));
  ASSERT_TRUE(store->deleteItem(itemAt(*store, "pending")));
  copyFile("a.kdb", "backup");
  // From here a.rdb goes with the new password, while the backup still has the old one. The store
  // is closed before the key file is replaced.
  store->changePassword(password(kPassword), password(kNewPassword));
  store.reset();
  copyFile("backup", "a.kdb");

  add(*openStore("a.kdb"), newRequest("again"));
  EXPECT_THAT(labelsOf(*openStore("a.kdb"), ItemKind::Request), ElementsAre("again"));
}

TEST_F(LyrDatabase, CompanionsGoWithTheirKeyFileAndNotWithItsName) {
  createFilled();
  const auto expected = describe(*openStore("a.kdb"));
  copyFile("a.kdb", "a.bak");
  fs::create_symlink("a.kdb", "link.kdb");

  // The copy's password changes, but the companions stay with a.kdb, so the copy has nowhere to
  // put a request. Through the symbolic link, however, the change reaches a.kdb and its
  // companions, as the full listing under the new password shows.
  openStore("a.bak")->changePassword(password(kPassword), password("the copy's"));
  EXPECT_EQ(errorOf([] { add(*openStore("a.bak", "the copy's"), newRequest("new")); }),
            DbError::NoRequestTable);
  openStore("link.kdb")->changePassword(password(kPassword), password(kNewPassword));
  const auto removed = openStore("a.kdb", kNewPassword);
  EXPECT_EQ(describe(*removed->duplicate()), expected);

  for (const char* name : {"a.kdb", "a.rdb", "a.crl"}) fs::remove(name);
  const auto successor = createStore("a.kdb");
  // The old handle outlives its files. Its write must fail and not land in the new files that now
  // bear the same names.
  EXPECT_EQ(errorOf([&] { add(*removed, newRequest("stray")); }), DbError::Write);
  EXPECT_THAT(describe(*successor), IsEmpty());
}

TEST_F(LyrDatabase, LeavesNothingOfADeletedKeyOrOfAKeyUnderTheOldPassword) {
  createFilled();
  const auto store = openStore("a.kdb");
  const auto filesHold = [](const JEXStoreItem& item) {
    // In an encrypted key info the ciphertext comes last, so these 32 bytes identify one
    // encryption of one key. Searching the raw files also finds remains that no query would
    // return.
    const ByteView ciphertext = item.parts().key->encryptedKeyInfo().last(32);
    return (readText("a.kdb") + readText("a.rdb")).find(asText(ciphertext)) != std::string::npos;
  };
  const JEXStoreItem pending = itemAt(*store, "pending");
  const JEXStoreItem own = itemAt(*store, "own");
  // Proves that the search can find both keys; otherwise the checks below would pass for no
  // reason.
  ASSERT_TRUE(filesHold(pending) && filesHold(own));

  ASSERT_TRUE(store->deleteItem(pending));
  EXPECT_FALSE(filesHold(pending));
  // "own" stays in the store but is encrypted anew. The item fetched earlier still carries the old
  // ciphertext, which must be gone.
  store->changePassword(password(kPassword), password(kNewPassword));
  EXPECT_FALSE(filesHold(own));
}

TEST_F(LyrDatabase, CommitsTheExpiryTimeTogetherWithThePassword) {
  createFilled();
  const auto other = openStore("a.kdb");
  const auto store = openStore("a.kdb");
  const auto manager = managerOf(*store).duplicate();
  manager->setPasswordExpireTime(1);
  EXPECT_TRUE(managerOf(*other).isPasswordExpired());

  for (const bool committed : {false, true}) {
    {
      // The manager is a duplicate of the store's, yet its write belongs to this transaction. In
      // the first round the transaction ends without a commit, and the expiry time falls back to
      // 1; in the second it becomes INT64_MAX along with the password change.
      Transaction transaction(*store);
      store->changePassword(password(kPassword), password(kPassword));
      manager->setPasswordExpireTime(INT64_MAX);
      if (committed) transaction.commit();
    }
    EXPECT_EQ(manager->getPasswordExpireTime(), committed ? INT64_MAX : 1);
    EXPECT_EQ(managerOf(*other).isPasswordExpired(), !committed);
  }
  // The salt is new but the password is not, so the other handle goes on.
  add(*other, newKeyCert("later"));
  EXPECT_EQ(describe(*store).size(), 5U);
}

TEST_F(LyrDatabase, TheManagerShowsTheItemsAsRecordsAndTakesThemBack) {
  createFilled();
  const auto source = openStore("a.kdb");
  add(*source, newCert("clé"));
  const auto target = createStore("b.kdb");
  const JEXDBManager& from = managerOf(*source);
  JEXDBManager& to = managerOf(*target);

  std::vector<std::string> order;
  // The walk ends at the first null record. It covers the key file only, so the request and the
  // CRL are copied separately below, one record of each being enough.
  for (const auto walk = from.getKeyRecordIterator(); const auto record = from.getNextKeyRecord(*walk);) {
    order.emplace_back(record->label.get_value());
    to.insertKeyRecord(*record);
  }
  to.insertKeyPairRecord(*from.getNextKeyPairRecord(*from.getKeyPairRecordIterator()));
  to.insertCRLRecord(*from.getNextCRLRecord(*from.getCRLRecordIterator()));
  EXPECT_THAT(order, ElementsAre("ca", "own", "clé"));
  EXPECT_EQ(describe(*target), describe(*source));

  const CertRef own = itemAt(*source, "own").certificate();
  const auto record = to.findKeyRecord(ItemQuery::byIssuerAndSerial(own->issuer(), own->serialNumber()));
  ASSERT_TRUE(record && record->getEncryptedPrivateKeyInfo());
  // The record was read from the target itself, so inserting it again clashes with its own label,
  // while updating it succeeds.
  EXPECT_EQ(errorOf([&] { to.insertKeyRecord(*record); }), DbError::DuplicateLabel);
  record->flags.set_flags(false, true);
  to.updateKeyRecord(*record);
  EXPECT_TRUE(itemAt(*target, "own").isDefault());
  EXPECT_FALSE(to.findKeyRecord(ItemQuery::byLabel("pending")));
  EXPECT_GT(to.findKeyPairRecord(ItemQuery::byLabel("pending"))->recordId.get_value(), 0);
}

// A walk judges the links on the way; SQLite then opens the name that it found, and only the file it judged.
TEST_F(LyrDatabase, OpensOnlyTheFileThatTheWalkJudged) {
  createFilled();
  copyFile("a.kdb", "b.kdb");
  fs::create_symlink("a.kdb", "link.kdb");
  const StoreFile a = *findStoreFile("a.kdb");
  const StoreFile b = *findStoreFile("b.kdb");
  // Each case pairs a path with a file's identity and connects directly, without a new walk. The
  // link is refused although it leads to the very file that was judged.
  const struct {
    const char* what;
    StoreFile file;
    ErrorNumber error;
  } cases[] = {
      {"the judged file", a, ErrorNumber(0)},
      {"another file at the name", {a.path, b.id}, ErrorNumber(DbError::AccessDenied)},
      {"a link at the name", {fs::absolute("link.kdb"), a.id}, ErrorNumber(DbError::Open)},
  };
  for (const auto& [what, file, error] : cases) {
    EXPECT_EQ(errorOf([&] { sql::Connection connection(file, true); }), error) << what;
  }
  // The walk resolves the link, so its result names the target and can be opened.
  EXPECT_EQ(a.path, findStoreFile("link.kdb")->path);
}

}  // namespace
}  // namespace jex::test
