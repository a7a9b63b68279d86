#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <thread>

#include "base/file.h"
#include "jexlyr/store/store_image.h"
#include "registry/open_database.h"
#include "support/database.h"

namespace jex {
namespace {

std::function<void()> duringLongPause;

}  // namespace

// Takes the place of the companion's, so that a test can see, and skip, the pause between two attempts to
// open.
void jex_sleep(unsigned milliseconds) {
  if (milliseconds == 1000 && duringLongPause) return duringLongPause();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace jex

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

JEXBuffer imageOf(JEXKM_DB_HANDLE handle) { return StoreImage::copyOf(*OpenDatabase(handle).entry().text); }

int openData(ByteView image, const char* password, const char* mode, JEXKM_DB_HANDLE* handle) {
  return JEXKM_OpenKeyDbData(image.data(), image.size(), password, mode, handle);
}

bool isReadOnly(JEXKM_DB_HANDLE handle) { return OpenDatabase(handle).store().isReadOnly(); }

class Open : public WithDatabase {};
ON_EACH_DATABASE_KIND(Open);

TEST_P(Open, GivesEachFailureItsCodeAndLeavesTheHandleAlone) {
  writeText("text.kdb", "This is no database, whatever its name may say.");
  const struct {
    const char *file, *password, *mode;
    int code;
  } cases[] = {
      {file.c_str(), "wrong", "rw", JEXKM_ERR_DATABASE_INVALID_PASSWORD},
      {file.c_str(), nullptr, "ro", JEXKM_ERR_DATABASE_INVALID_PASSWORD},
      {"text.kdb", kPassword, "rw", JEXKM_ERR_DATABASE_INVALID_FILE_TYPE},
      {"missing", kPassword, nullptr, JEXKM_ERR_KEYDB_NOT_EXIST},
      {"missing", kPassword, "RW", JEXKM_ERR_PARAMETER},
      {"", kPassword, "r", JEXKM_ERR_NULL_PARAMETER},
      {nullptr, kPassword, "rw", JEXKM_ERR_NULL_PARAMETER},
  };
  for (const auto& [name, password, mode, code] : cases) {
    JEXKM_DB_HANDLE handle = 77;
    EXPECT_CODE(JEXKM_OpenKeyDbMode(name, password, mode, &handle), code) << textOrEmpty(name);
    EXPECT_EQ(handle, 77U);
  }
  EXPECT_CODE(JEXKM_OpenKeyDb("missing", kPassword, nullptr), JEXKM_ERR_NULL_PARAMETER);
}

TEST_P(Open, EachHandleStandsOnItsOwnAndSeesTheOthersChanges) {
  JEXKM_DB_HANDLE second = 0;
  ASSERT_OK(JEXKM_OpenKeyDb(file.c_str(), kPassword, &second));
  EXPECT_NE(second, db);
  storeItem(db, newCertItem("first"));

  EXPECT_OK(JEXKM_CloseKeyDb(db));
  EXPECT_OK(JEXKM_CloseKeyDb(db));
  EXPECT_CODE(JEXKM_CloseKeyDb(0), JEXKM_ERR_INVALID_DB_HANDLE);
  storeItem(second, newCertItem("second"));
  EXPECT_THAT(storedLabels(second), ElementsAre("first", "second"));
}

TEST_P(Open, ReadOnlyWritesNothing) {
  reopen("ro");
  const JEXBuffer before = readBytes(file);
  EXPECT_CODE(JEXKM_StoreCATrust(db, JEXKM_CA_SET_ADDITIONAL), JEXKM_ERR_DATABASE);
  EXPECT_EQ(readBytes(file), before);
  EXPECT_STREQ(OpenDatabase(db).store().getInstanceName(),
               isLyr() ? "JEXDBDataStore" : "JEXDataStore_nodupCerts");
}

TEST_P(Open, ByDescriptorHonoursTheModeUnlessToldOtherwise) {
  JEXKM_KeyStoreDescriptor descriptor{};
  descriptor.kind = JEXKM_DESCRIPTOR_KEY_RING;
  descriptor.fileName = file.c_str();
  descriptor.password = kPassword;
  descriptor.openMode = "ro";
  ASSERT_OK(JEXKM_OpenKeyDbX(&descriptor, &db));
  EXPECT_TRUE(isReadOnly(db));

  descriptor.useDefaultMode = 1;
  ASSERT_OK(JEXKM_OpenKeyDbX(&descriptor, &db));
  EXPECT_FALSE(isReadOnly(db));
  EXPECT_CODE(JEXKM_OpenKeyDbX(nullptr, &db), JEXKM_ERR_NULL_PARAMETER);

  static_assert(offsetof(JEXKM_KeyStoreDescriptor, password) == 272 && sizeof descriptor == 296);
}

TEST_P(Open, AnImageIsACopyThatChangesApartFromItsFile) {
  storeItem(db, newKeyCertItem("key"));
  ASSERT_OK(JEXKM_CloseKeyDb(db));
  const JEXBuffer original = readBytes(file);

  JEXKM_DB_HANDLE memory = 0;
  ASSERT_OK(openData(JEXBuffer(original), kPassword, nullptr, &memory));
  EXPECT_EQ(JEXKM_GetKeystoreType(memory), GetParam().type);
  storeItem(memory, newKeyCertItem("added"));
  EXPECT_EQ(readBytes(file), original);

  ASSERT_OK(openData(imageOf(memory), kPassword, "ro", &db));
  EXPECT_THAT(storedLabels(db, ItemKind::KeyCert), testing::UnorderedElementsAre("key", "added"));
  EXPECT_TRUE(isReadOnly(db));

  EXPECT_CODE(openData(original, "wrong", "rw", &db), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_CODE(openData(original, nullptr, "rw", &db), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(openData(original, nullptr, "RW", &db), JEXKM_ERR_PARAMETER);
  EXPECT_CODE(JEXKM_OpenKeyDbData(nullptr, 1, kPassword, "rw", &db), JEXKM_ERR_NULL_PARAMETER);
}

using InMemory = WithLibrary;

TEST_F(InMemory, ANewDatabaseIsAPkcs12ImageThatOpensslReads) {
  JEXKM_DB_HANDLE db = 0;
  ASSERT_OK(JEXKM_CreateNewKeyDbData("secret", 1, &db));
  writeBytes("image", imageOf(db));
  EXPECT_THAT(openssl("pkcs12 -in image -passin pass:secret -nokeys"),
              HasSubstr("friendlyName: Thawte Primary Root CA - G2 ECC"));

  ASSERT_OK(JEXKM_CreateNewKeyDbDataType("secret", 0, JEXKM_KEYSTORE_LYR_STRONG, &db));
  EXPECT_EQ(JEXKM_GetKeystoreType(db), JEXKM_KEYSTORE_PKCS12_STRONG);
  ASSERT_OK(JEXKM_CreateNewKeyDbDataType("secret", 0, 3, &db));
  EXPECT_EQ(JEXKM_GetKeystoreType(db), JEXKM_KEYSTORE_PKCS12);

  EXPECT_CODE(JEXKM_CreateNewKeyDbData("", 0, &db), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(db, 0U);
}

using OpenInFipsMode = WithLibrary;

TEST_F(OpenInFipsMode, TakesAPkcs12FileUnderSchemesThatItRefusesElsewhere) {
  openssl(
      "req -x509 -nodes -subj /CN=Old -newkey ec -pkeyopt ec_paramgen_curve:P-256 -keyout key.pem "
      "-out cert.pem");
  for (const char* schemes : {"-legacy", "-keypbe PBE-SHA1-RC2-40 -certpbe PBE-SHA1-RC2-128",
                              "-keypbe PBE-MD5-DES -certpbe PBE-MD5-DES"}) {
    openssl(std::string("pkcs12 -export -legacy -name old -inkey key.pem -in cert.pem -out old.p12 "
                        "-passout pass:secret ") +
            schemes);
    ASSERT_OK(JEXKM_SetFIPSOn(1));
    JEXKM_DB_HANDLE db = 0;
    const int opened = JEXKM_OpenKeyDb("old.p12", "secret", &db);
    ASSERT_OK(JEXKM_SetFIPSOn(0));
    ASSERT_OK(opened) << schemes;
    bool hasKey = false;
    EXPECT_OK(JEXKM_IsPrivateKeyPresent(db, "old", &hasKey));
    EXPECT_TRUE(hasKey) << schemes;
    JEXKM_CloseKeyDb(db);
  }
}

using OpenLyr = WithLibrary;

TEST_F(OpenLyr, ByTheNameOfItsRequests) {
  storeItem(createDatabase("a.kdb"), newRequestItem("pending"));
  JEXKM_DB_HANDLE db = 0;
  ASSERT_OK(JEXKM_OpenReqKeyDb("a.rdb", kPassword, &db));
  EXPECT_THAT(storedLabels(db, ItemKind::Request), ElementsAre("pending"));
  EXPECT_CODE(JEXKM_OpenReqKeyDb(nullptr, kPassword, &db), JEXKM_ERR_NULL_PARAMETER);
}

/// An id that no account has: a file given to it stands for what another user of the machine left.
uid_t strangerId() {
  constexpr uid_t kFirstTried = 40000;
  uid_t id = kFirstTried;
  while (getpwuid(id)) ++id;
  return id;
}

/// Another user's real journal of an SQLite file of their own, planted beside one of our files, would be
/// rolled into ours.
TEST_F(OpenLyr, RefusesWhileAnotherUsersJournalLiesBesideAFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string theirRows =
      "CREATE TABLE t(x);\n"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)\n"
      "  INSERT INTO t SELECT randomblob(1000) FROM n;\n";
  const std::string pendingUpdate = theirRows +
                                    "PRAGMA cache_size = 2;\n"
                                    "BEGIN;\n"
                                    "UPDATE t SET x = randomblob(1000);\n"
                                    ".shell cp theirs.db-journal ";
  const std::string uncheckpointed = "PRAGMA journal_mode = WAL;\n" + theirRows + ".shell cp theirs.db-wal ";
  const struct {
    const char* planted;
    const std::string& script;
  } cases[] = {
      {"a.kdb-journal", pendingUpdate},
      {"a.rdb-journal", pendingUpdate},
      {"a.kdb-wal", uncheckpointed},
      {"a.crl-wal", uncheckpointed},
  };
  const uid_t stranger = strangerId();
  for (const auto& [planted, script] : cases) {
    JEXKM_DB_HANDLE db = createDatabase("a.kdb");
    storeItem(db, newKeyCertItem("key"));
    storeItem(db, newRequestItem("pending"));
    ASSERT_OK(JEXKM_CloseKeyDb(db));
    runCommand("sqlite3 theirs.db <<'EOF'\n" + script + planted + "\nEOF");
    for (const char* name : {"theirs.db", "theirs.db-journal", "theirs.db-wal", "theirs.db-shm"})
      std::filesystem::remove(name);
    ASSERT_EQ(lchown(planted, stranger, stranger), 0);
    const auto contents = [] {
      return std::vector{readBytes("a.kdb"), readBytes("a.rdb"), readBytes("a.crl")};
    };
    const std::vector<JEXBuffer> ours = contents();

    for (const char* mode : {"ro", "rw"}) {
      int code = JEXKM_OpenKeyDbMode("a.kdb", kPassword, mode, &db);
      if (code == JEXKM_OK) {
        JEXKM_LabelList* labels = nullptr;
        code = JEXKM_GetReqKeyDbLabelList(db, &labels);
        JEXKM_FreeLabelList(labels);
        bool valid = false;
        if (code == JEXKM_OK) code = JEXKM_ValidateCert(db, "key", &valid);
        JEXKM_CloseKeyDb(db);
      }
      EXPECT_CODE(code, JEXKM_ERR_DATABASE_OPEN) << planted << " " << mode;
      EXPECT_TRUE(contents() == ours) << planted << " " << mode;
    }
    EXPECT_TRUE(std::filesystem::exists(planted)) << planted;

    std::filesystem::remove(planted);
    std::vector<std::string> kept;
    EXPECT_NO_THROW({
      const JEXKM_DB_HANDLE again = openDatabase("a.kdb");
      kept = storedLabels(again, ItemKind::KeyCert);
      for (const std::string& label : storedLabels(again, ItemKind::Request)) kept.push_back(label);
      JEXKM_CloseKeyDb(again);
    }) << planted;
    EXPECT_THAT(kept, ElementsAre("key", "pending")) << planted;
    ASSERT_OK(JEXKM_RemoveKeyDb("a.kdb"));
  }
}

/// A database that another program holds locked.
class HeldLock : public WithLibrary {
 protected:
  HeldLock() {
    JEXKM_CloseKeyDb(createDatabase("a.kdb"));
    // The lock of an open file description also keeps out the process that holds it.
    holder = FileDescriptor(open("a.kdb", O_RDWR));
    flock wholeFile{};
    wholeFile.l_type = F_WRLCK;
    EXPECT_EQ(fcntl(holder.get(), F_OFD_SETLK, &wholeFile), 0);
  }
  ~HeldLock() override { duringLongPause = nullptr; }

  FileDescriptor holder;
};

TEST_F(HeldLock, GivesBusyAfterOnePause) {
  int pauses = 0;
  duringLongPause = [&] { ++pauses; };
  EXPECT_CODE(tryOpen("a.kdb"), JEXKM_ERR_DATABASE_BUSY);
  EXPECT_EQ(pauses, 1);
}

TEST_F(HeldLock, ThatEndsDuringThePauseIsNoFailure) {
  duringLongPause = [&] { holder.close(); };
  EXPECT_OK(tryOpen("a.kdb"));
  EXPECT_FALSE(holder);
}

TEST(BeforeInit, NothingIsCreatedOrOpened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto codes = [] {
    JEXKM_DB_HANDLE db = 0;
    for (const int code :
         {JEXKM_CreateNewKeyDb("/nowhere/a.kdb", kPassword, 0, &db),
          JEXKM_CreateNewKeyDbData(kPassword, 0, &db), JEXKM_OpenKeyDb("missing", kPassword, &db),
          openData(asBytes("x"), kPassword, "rw", &db)}) {
      if (code != JEXKM_ERR_NOT_INITIALIZED) return 1;
    }
    return 0;
  };
  EXPECT_EXIT(std::exit(codes()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace jex::test
