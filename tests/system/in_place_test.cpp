// A user who may change a file, but may put no new file beside it, has it written in place. A write that
// cannot finish must leave the old file whole: a stash cut short no longer opens its database, and the
// answer then looks like a wrong password.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file.h"
#include "support/database.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;

/// An id that no account has, for another user of the machine.
uid_t strangerId() {
  constexpr uid_t kFirstTried = 40000;
  uid_t id = kFirstTried;
  while (getpwuid(id)) ++id;
  return id;
}

/// Runs `action` in a child process, and answers its result (0 to 255), or -1 when it did not end normally.
int inChild(const std::function<int()>& action) {
  const pid_t child = fork();
  if (child == 0) _exit(action());
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runAs(uid_t user, const std::function<int()>& action) {
  return inChild([&] {
    constexpr int kCannotBecome = 255;
    const bool became = setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
    return became ? action() : kCannotBecome;
  });
}

/// As a disk that is full but for `room` bytes of any file. Writes beyond that fail rather than kill.
void limitFilesTo(rlim_t room) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{room, room};
  setrlimit(RLIMIT_FSIZE, &limit);
}

ino_t inodeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

using WriteInPlace = WithLibrary;

TEST_F(WriteInPlace, ThatCannotFinishLeavesTheOldFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user and keep them out of a folder";
  // The folder is root's: its user can change the files in it but add none.
  fs::permissions(".", fs::perms(0755));
  fs::create_directory("kept");
  JEXKM_DB_HANDLE db = createDatabase("kept/keys.kdb");
  storeItem(db, newKeyCertItem("key"));
  ASSERT_OK(JEXKM_CloseKeyDb(db));
  ASSERT_OK(JEXKM_StashKeyDbPwd("kept/keys.kdb", kPassword));
  ASSERT_OK(JEXKM_Kdb2Kyr("kept/keys.kdb", kPassword, "kept/keys.kyr", "ring"));
  const uid_t user = strangerId();
  for (const auto& entry : fs::directory_iterator("kept"))
    ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);

  constexpr rlim_t kRoom = 100;
  const struct {
    const char* file;
    int (*write)();
  } cases[] = {
      {"kept/keys.sth", [] { return JEXKM_StashKeyDbPwd("kept/keys.kdb", kPassword); }},
      {"kept/keys.kyr", [] { return JEXKM_Kdb2Kyr("kept/keys.kdb", kPassword, "kept/keys.kyr", "ring"); }},
  };
  for (const auto& [file, write] : cases) {
    const JEXBuffer old = readBytes(file);
    const ino_t inode = inodeOf(file);
    EXPECT_CODE(runAs(user,
                      [write = write] {
                        limitFilesTo(kRoom);
                        return write();
                      }),
                JEXKM_ERR_FILE_WRITE)
        << file;
    EXPECT_EQ(readBytes(file), old) << file;

    EXPECT_OK(runAs(user, write)) << file;
    EXPECT_NE(readBytes(file), old) << file;
    EXPECT_EQ(inodeOf(file), inode) << file;
    EXPECT_EQ(modeOf(file), 0600U) << file;
  }
  EXPECT_OK(tryOpen("kept/keys.kdb", nullptr));
  JEXKM_DB_HANDLE fromRing = 0;
  ASSERT_OK(JEXKM_Kyr2Kdb("kept/keys.kyr", "ring", "new.kdb", kPassword));
  ASSERT_OK(JEXKM_OpenKeyDb("new.kdb", kPassword, &fromRing));
  EXPECT_THAT(storedLabels(fromRing, ItemKind::KeyCert), testing::ElementsAre("key"));
}

// The new key ring is larger than the old, and the disk has no room for the difference.
TEST_F(WriteInPlace, ThatFindsTheDiskFullLeavesTheOldFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user and mount a small disk";
  fs::permissions(".", fs::perms(0755));
  const uid_t user = strangerId();
  JEXKM_DB_HANDLE db = createDatabase("small.kdb");
  storeItem(db, newKeyCertItem("key"));
  ASSERT_OK(JEXKM_CloseKeyDb(db));
  db = createDatabase("large.kdb");
  for (int i = 0; i < 20; ++i) storeItem(db, newKeyCertItem(std::to_string(i)));
  ASSERT_OK(JEXKM_CloseKeyDb(db));
  for (const char* name : {"large.kdb", "large.rdb", "large.crl"}) ASSERT_EQ(lchown(name, user, user), 0);
  fs::create_directory("disk");

  constexpr int kNoMount = 254;
  constexpr int kChanged = 253;
  constexpr int kNotMade = 252;
  const int code = inChild([&] {
    // The small disk is seen only by this process and its children, and goes with them.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "disk", "tmpfs", 0, "size=256k,mode=0755") != 0) {
      return kNoMount;
    }
    if (JEXKM_Kdb2Kyr("small.kdb", kPassword, "disk/a.kyr", "ring") != JEXKM_OK ||
        lchown("disk/a.kyr", user, user) != 0) {
      return kNotMade;
    }
    const FileDescriptor filler(open("disk/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string chunk(4096, 'f');
    while (filler.writeAll(asBytes(chunk))) {
    }
    const JEXBuffer old = readBytes("disk/a.kyr");
    const int written =
        runAs(user, [] { return JEXKM_Kdb2Kyr("large.kdb", kPassword, "disk/a.kyr", "ring"); });
    return readBytes("disk/a.kyr") == old ? written : kChanged;
  });
  if (code == kNoMount) GTEST_SKIP() << "this machine lets no test mount a small file system";
  EXPECT_CODE(code, JEXKM_ERR_FILE_WRITE);
}

}  // namespace
}  // namespace jex::test
