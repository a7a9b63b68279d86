// What SQLite opens, makes and deletes for a key database of another user: its journals, the super-journal
// that a journal names, a write-ahead log's index, and what a create leaves or takes back, all in the folder
// that the walk judged.

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "base/file.h"
#include "support/database.h"
#include "support/fifo.h"
#include "support/users.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOurs = "our content";

/// Who owns each name in a folder, and what each holds, cheaply enough to be taken after every try of a race.
std::vector<std::string> snapshot(const std::string& folder) {
  std::vector<std::string> entries;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return {"no folder"};
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    struct stat status {};
    if (name == "." || name == ".." || lstat((folder + "/" + name).c_str(), &status) != 0) continue;
    entries.push_back(name + " " + std::to_string(status.st_uid) + " " + std::to_string(status.st_ino) + " " +
                      std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_nsec));
  }
  std::ranges::sort(entries);
  return entries;
}

bool holds(const std::string& path, const char* content) {
  return fs::exists(path) && readText(path) == content;
}

void putNumber(std::vector<uint8_t>& bytes, uint32_t number) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(number >> shift));
}

/// A hot rollback journal of `database` without page records whose end names `superJournal`, as a commit
/// across files leaves it when it is cut short: a reader rolls it back, then reads and deletes the named
/// file. No tool writes the name that a test chooses, so it is laid out here.
std::vector<uint8_t> journalNaming(const std::string& database, const std::string& superJournal) {
  constexpr uint8_t kMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  constexpr uint32_t kSector = 4096;
  constexpr uint32_t kPendingByte = 0x40000000;
  const JEXBuffer content = readBytes(database);
  const uint32_t pageSize = (content[16] << 8 | content[17]) == 1 ? 65536 : (content[16] << 8 | content[17]);
  std::vector<uint8_t> journal(std::begin(kMagic), std::end(kMagic));
  for (const uint32_t number :
       {0U, 0x1234567U, static_cast<uint32_t>(content.size() / pageSize), kSector, pageSize})
    putNumber(journal, number);
  journal.resize(kSector);
  putNumber(journal, kPendingByte / pageSize + 1);
  uint32_t sum = 0;
  for (const char byte : superJournal) sum += static_cast<uint32_t>(byte);
  journal.insert(journal.end(), superJournal.begin(), superJournal.end());
  putNumber(journal, static_cast<uint32_t>(superJournal.size()));
  putNumber(journal, sum);
  journal.insert(journal.end(), std::begin(kMagic), std::end(kMagic));
  return journal;
}

/// Opens the database and lists its requests, which reads its ".rdb" too.
int openAndRead(const char* file, const char* mode) {
  JEXKM_DB_HANDLE db = 0;
  int code = JEXKM_OpenKeyDbMode(file, kPassword, mode, &db);
  if (code != JEXKM_OK) return code;
  JEXKM_LabelList* labels = nullptr;
  code = JEXKM_GetReqKeyDbLabelList(db, &labels);
  JEXKM_FreeLabelList(labels);
  JEXKM_CloseKeyDb(db);
  return code;
}

/// A sticky folder that everyone may write, where a peer keeps a database that everyone may write, and a
/// folder that only we may enter, with a file of ours.
class SqliteFiles : public WithLibrary {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    fs::permissions(".", fs::perms(0755));
    makeStickyAndPrivateFolders();
    const JEXKM_DB_HANDLE db = createDatabase("sticky/m.kdb");
    storeItem(db, newRequestItem("pending"));
    EXPECT_OK(JEXKM_CloseKeyDb(db));
    for (const char* name : {"sticky/m.kdb", "sticky/m.rdb", "sticky/m.crl"}) {
      giveTo(peer, name);
      fs::permissions(name, fs::perms(0666));
    }
    writeText("private/precious", kOurs);
    fs::permissions("private/precious", fs::perms(0600));
  }

  std::vector<JEXBuffer> databaseFiles() const {
    return {readBytes("sticky/m.kdb"), readBytes("sticky/m.rdb"), readBytes("sticky/m.crl")};
  }

  const User peer = strangerUser(0);
};

TEST_F(SqliteFiles, AJournalThatNamesAnotherFileThanItsSuperJournalIsRefused) {
  const std::string folder = fs::current_path();
  const struct {
    const char* beside;
    std::string named;
  } cases[] = {
      {"sticky/m.kdb", folder + "/private/precious"},
      {"sticky/m.rdb", folder + "/private/precious"},
      {"sticky/m.kdb", folder + "/sticky/ours"},
      {"sticky/m.kdb", folder + "/private/fifo"},
  };
  for (const auto& [beside, named] : cases) {
    if (!fs::exists("private/fifo")) {
      ASSERT_EQ(mkfifo("private/fifo", 0600), 0);
    }
    writeText("private/precious", kOurs);
    writeText("sticky/ours", kOurs);  // Beside the database, but no super-journal of it.
    const std::string journal = std::string(beside) + "-journal";
    writeBytes(journal, journalNaming(beside, named));
    giveTo(peer, journal);
    const std::vector<JEXBuffer> before = databaseFiles();
    for (const char* mode : {"ro", "rw"}) {
      int code = JEXKM_OK;
      EXPECT_TRUE(returnsUnaided(folder + "/private/fifo", [&] { code = openAndRead("sticky/m.kdb", mode); }))
          << named << " " << mode;
      EXPECT_CODE(code, JEXKM_ERR_DATABASE_OPEN) << beside << " names " << named << " " << mode;
      EXPECT_TRUE(databaseFiles() == before) << named << " " << mode;
      EXPECT_TRUE(fs::exists(journal)) << named << " " << mode;
    }
    EXPECT_TRUE(holds("private/precious", kOurs)) << named;
    EXPECT_TRUE(holds("sticky/ours", kOurs)) << named;
    EXPECT_TRUE(fs::is_fifo("private/fifo")) << named;
    fs::remove(journal);
  }
}

/// The stores never use a write-ahead log, whose index SQLite would open by name, give to the database's
/// owner and overwrite: here it is another name of our file.
TEST_F(SqliteFiles, ADatabaseInWalModeOrWithALogBesideItIsRefused) {
  const std::vector<JEXBuffer> original = databaseFiles();
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"in WAL mode", [] { runCommand("sqlite3 sticky/m.kdb 'PRAGMA journal_mode = WAL' >/dev/null"); }},
      {"a log beside it", [&] { writeText("sticky/m.kdb-wal", std::string(100, 'x')); }},
  };
  for (const auto& [what, make] : cases) {
    make();
    giveTo(peer, "sticky/m.kdb");
    if (fs::exists("sticky/m.kdb-wal")) giveTo(peer, "sticky/m.kdb-wal");
    ASSERT_EQ(link("private/precious", "sticky/m.kdb-shm"), 0);
    const std::vector<JEXBuffer> before = databaseFiles();
    for (const char* mode : {"ro", "rw"}) {
      EXPECT_CODE(openAndRead("sticky/m.kdb", mode), JEXKM_ERR_DATABASE_OPEN) << what << " " << mode;
      EXPECT_TRUE(databaseFiles() == before) << what << " " << mode;
    }
    struct stat precious {};
    ASSERT_EQ(stat("private/precious", &precious), 0);
    EXPECT_EQ(precious.st_uid, 0U) << what;
    EXPECT_TRUE(holds("private/precious", kOurs)) << what;
    fs::remove("sticky/m.kdb-shm");
    fs::remove("sticky/m.kdb-wal");
    writeBytes("sticky/m.kdb", original[0]);
  }
}

/// She swaps the name of her database, again and again, with that of her FIFO, while root, and a user who may
/// only read them, open it read-only: no open waits for a writer of the FIFO.
TEST_F(SqliteFiles, ADatabaseSwappedForTheirFifoIsNeverWaitedFor) {
  constexpr int kTries = 3000;
  constexpr auto kLongest = std::chrono::seconds(3);
  constexpr auto kPatience = std::chrono::seconds(10);
  ASSERT_EQ(mkfifo("sticky/m.alt", 0644), 0);
  giveTo(peer, "sticky/m.alt");
  fs::permissions("sticky/m.kdb", fs::perms(0644));
  const LoopAs swapper(
      peer, [] { renameat2(AT_FDCWD, "sticky/m.kdb", AT_FDCWD, "sticky/m.alt", RENAME_EXCHANGE); });
  for (const User& reader : {kRoot, strangerUser(1)}) {
    const std::optional<int> ended = runAsWithin(reader, kPatience, [&] {
      const auto end = std::chrono::steady_clock::now() + kLongest;
      for (int tries = 0; tries < kTries && std::chrono::steady_clock::now() < end; ++tries)
        openAndRead("sticky/m.kdb", "ro");
      return 0;
    });
    EXPECT_EQ(ended, 0) << "user " << reader.uid << " waited for the FIFO";
  }
}

TEST_F(SqliteFiles, AWriteIntoAFolderThatTakesNoNewFileIsAWriteError) {
  const User writer = strangerUser(1);
  fs::create_directory("closed");
  giveTo(writer, "closed");
  ASSERT_EQ(runAs(writer, [] { return JEXKM_CloseKeyDb(createDatabase("closed/a.kdb")); }), JEXKM_OK);
  fs::permissions("closed", fs::perms(0555));
  const auto before = snapshot("closed");
  EXPECT_CODE(runAs(writer,
                    [] {
                      const JEXKM_DB_HANDLE db = openDatabase("closed/a.kdb");
                      const uint8_t secret[32] = {};
                      const int code = JEXKM_InsertSecretKey(db, "secret", secret, sizeof secret);
                      JEXKM_CloseKeyDb(db);
                      return code;
                    }),
              JEXKM_ERR_DATABASE_WRITE);
  EXPECT_CODE(
      runAs(writer, [] { return JEXKM_ChangeKeyDbPwd("closed/a.kdb", kPassword, "another password 9!", 0); }),
      JEXKM_ERR_DATABASE_WRITE);
  EXPECT_EQ(snapshot("closed"), before);
}

/// The owner of a folder on the path swaps it, again and again, with her link to a folder of ours, in which
/// lie our files of the same names. Whatever SQLite makes, and whatever a create or a removal removes, is in
/// the folder that the walk judged.
TEST_F(SqliteFiles, AFolderSwappedForTheirLinkGetsNoFileOfOursMadeOrRemoved) {
  constexpr int kTries = 20000;
  constexpr auto kLongest = std::chrono::seconds(3);
  fs::create_directories("theirs/keys");
  fs::rename("sticky/m.kdb", "theirs/keys/m.kdb");
  fs::rename("sticky/m.rdb", "theirs/keys/m.rdb");
  fs::rename("sticky/m.crl", "theirs/keys/m.crl");
  fs::create_symlink(fs::absolute("private"), "theirs/alt");
  for (const char* name : {"theirs", "theirs/keys", "theirs/alt"}) giveTo(peer, name);
  EXPECT_OK(JEXKM_CloseKeyDb(createDatabase("private/m.kdb")));
  for (const char* name : {"n.kdb", "n.rdb", "n.crl", "n.kdb-journal", "n.rdb-journal", "n.kdb-mj0123ABCDE"})
    writeText(std::string("private/") + name, kOurs);
  const std::vector<std::string> ours = snapshot("private");
  const FileDescriptor keys(open("theirs/keys", O_PATH | O_DIRECTORY | O_CLOEXEC));

  const JEXKM_DB_HANDLE db = openDatabase("theirs/keys/m.kdb");
  // A request lies in the ".rdb", whose journal comes last in a commit, well after the key file was judged.
  const JEXKeyCertReqItem request = newRequestItem("request");
  const auto writeOnce = [&](int) {
    if (errorOf([&] { storeItem(db, request); }).value() == 0) JEXKM_DeleteRequestKeyPair(db, "request");
  };
  const auto createOnce = [&](int) {
    JEXKM_DB_HANDLE created = 0;
    if (JEXKM_CreateNewKeyDbEx("theirs/keys/n.kdb", kPassword, 0, JEXKM_KEYSTORE_DEFAULT, 0, 0, &created) ==
        0)
      JEXKM_CloseKeyDb(created);
    for (const char* name : {"n.kdb", "n.rdb", "n.crl"}) unlinkat(keys.get(), name, 0);
  };
  const auto removeOnce = [&](int) {
    for (const char* name : {"n.kdb", "n.rdb", "n.crl"}) {
      const FileDescriptor made(openat(keys.get(), name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    JEXKM_RemoveKeyDb("theirs/keys/n.kdb");
  };
  const std::pair<const char*, std::function<void(int)>> modes[] = {
      {"a write", writeOnce}, {"a create", createOnce}, {"a removal", removeOnce}};
  // Sees a file that is made and removed again within one try, too.
  const FileDescriptor changes(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(
      inotify_add_watch(changes.get(), "private", IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVE),
      0);
  const auto anyChange = [&] {
    std::array<char, 4096> events{};
    return read(changes.get(), events.data(), events.size()) > 0;
  };
  const LoopAs swapper(peer,
                       [] { renameat2(AT_FDCWD, "theirs/keys", AT_FDCWD, "theirs/alt", RENAME_EXCHANGE); });
  for (const auto& [what, write] : modes) {
    const auto end = std::chrono::steady_clock::now() + kLongest;
    int tries = 0;
    bool changed = false;
    while (tries < kTries && std::chrono::steady_clock::now() < end && !changed) {
      write(tries++);
      changed = anyChange();
    }
    EXPECT_FALSE(changed) << what << ", after " << tries << " tries";
    EXPECT_EQ(snapshot("private"), ours) << what;
  }
  JEXKM_CloseKeyDb(db);
}

}  // namespace
}  // namespace jex::test
