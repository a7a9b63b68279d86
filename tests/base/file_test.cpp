#include "base/file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "support/fifo.h"
#include "support/users.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;
using FileWriter = InWorkspace;

TEST_F(FileWriter, GivesEachModeItsPermissions) {
  umask(022);
  const struct {
    WriteMode mode;
    unsigned whenNew, whenReplacing0640;
  } cases[] = {
      {WriteMode::Public, 0644, 0640}, {WriteMode::Private, 0600, 0600}, {WriteMode::Update, 0600, 0640}};
  for (const auto& [mode, whenNew, whenReplacing0640] : cases) {
    fs::remove("file");
    ASSERT_EQ(writeFile("file", asBytes("old"), mode), WriteResult::Written);
    EXPECT_EQ(modeOf("file"), whenNew);
    chmod("file", 0640);
    ASSERT_EQ(writeFile("file", asBytes("new"), mode), WriteResult::Written);
    EXPECT_EQ(modeOf("file"), whenReplacing0640);
    EXPECT_EQ(readText("file"), "new");
  }
}

TEST_F(FileWriter, LeavesTheOldFileAndNothingElseWhenItFails) {
  writeText("file", "old");
  EXPECT_EQ(writeFile("file", asBytes("new"), WriteMode::NewPrivate), WriteResult::AlreadyExists);
  {
    const FileSizeLimit fullDisk(10);
    EXPECT_EQ(writeFile("file", JEXBuffer(100)), WriteResult::Failed);
  }
  EXPECT_EQ(writeFile("missing/file", asBytes("new")), WriteResult::CannotOpen);
  EXPECT_EQ(writeFile(".", asBytes("new")), WriteResult::CannotOpen);
  EXPECT_EQ(readText("file"), "old");
  EXPECT_EQ(runCommand("ls -A"), "file\n");
}

TEST_F(FileWriter, WritesThroughLinksAndIntoDevices) {
  fs::create_directory("folder");
  fs::create_symlink("target", "folder/link");
  EXPECT_EQ(writeFile("folder/link", asBytes("new")), WriteResult::Written);
  EXPECT_TRUE(fs::is_symlink("folder/link"));
  EXPECT_EQ(readText("folder/target"), "new");

  EXPECT_EQ(writeFile("/dev/null", asBytes("new")), WriteResult::Written);
  EXPECT_EQ(writeFile("/dev/full", asBytes("new")), WriteResult::Failed);

  // A link that leads back up, and one of /proc to a pipe, whose text is no path.
  fs::create_directory("folder/inner");
  fs::create_symlink("inner", "folder/down");
  EXPECT_EQ(writeFile("folder/down/../target", asBytes("up")), WriteResult::Written);
  EXPECT_EQ(readText("folder/target"), "up");
  std::array<int, 2> pipe{};
  ASSERT_EQ(::pipe(pipe.data()), 0);
  const FileDescriptor reading(pipe[0]), writing(pipe[1]);
  EXPECT_EQ(writeFile("/proc/self/fd/" + std::to_string(writing.get()), asBytes("piped")),
            WriteResult::Written);
  std::array<uint8_t, 5> piped{};
  EXPECT_EQ(reading.readSome(piped), piped.size());
  EXPECT_EQ(asText(piped), "piped");
}

TEST_F(FileWriter, ReplacesAnotherUsersFileOnlyWithPublicContent) {
  SKIP_UNLESS_ROOT();
  const User peer = strangerUser(0);
  const struct {
    WriteMode mode;
    WriteResult result;
    const char* content;
  } cases[] = {{WriteMode::Public, WriteResult::Written, "new"},
               {WriteMode::Private, WriteResult::CannotOpen, "theirs"},
               {WriteMode::Update, WriteResult::CannotOpen, "theirs"}};
  for (const auto& [mode, result, content] : cases) {
    writeText("file", "theirs");
    giveTo(peer, "file");
    fs::permissions("file", fs::perms(0644));
    EXPECT_EQ(writeFile("file", asBytes("new"), mode), result) << static_cast<int>(mode);
    EXPECT_EQ(readText("file"), content) << static_cast<int>(mode);
    EXPECT_EQ(fs::symlink_status("file").permissions(), fs::perms(0644)) << static_cast<int>(mode);
    struct stat status {};
    EXPECT_EQ(lstat("file", &status) == 0 ? status.st_uid : 0, peer.uid) << static_cast<int>(mode);
  }
}

TEST_F(FileWriter, WritesInPlaceWhereTheFolderTakesNoNewNameButNeverAStore) {
  SKIP_UNLESS_ROOT();
  const User writer = strangerUser(1);
  fs::permissions(".", fs::perms(0755));
  const struct {
    WriteMode mode;
    WriteResult result;
    const char* content;
    unsigned permissions;
  } cases[] = {{WriteMode::Public, WriteResult::Written, "new", 0640},
               {WriteMode::Private, WriteResult::Written, "new", 0600},
               {WriteMode::Update, WriteResult::CannotOpen, "old", 0640}};
  for (const auto& [mode, result, content, permissions] : cases) {
    writeText("file", "old");
    giveTo(writer, "file");
    fs::permissions("file", fs::perms(0640));
    EXPECT_EQ(
        runAs(writer, [mode = mode] { return static_cast<int>(writeFile("file", asBytes("new"), mode)); }),
        static_cast<int>(result))
        << static_cast<int>(mode);
    EXPECT_EQ(readText("file"), content) << static_cast<int>(mode);
    EXPECT_EQ(modeOf("file"), permissions) << static_cast<int>(mode);
  }
}

// Where the system lets users link what is not theirs (fs.protected_hardlinks=0), another may give a file of
// ours a second name in a folder of theirs, where we may write the file but make no new name. The test makes
// that name itself.
TEST_F(FileWriter, NeverWritesInPlaceThroughANameThatAnotherMayHaveGiven) {
  SKIP_UNLESS_ROOT();
  const User writer = strangerUser(1);
  const User peer = strangerUser(0);
  fs::permissions(".", fs::perms(0755));
  const struct {
    const char* what;
    User folderOwner;
    WriteMode mode;
    WriteResult result;
  } cases[] = {
      {"public output in another's folder", peer, WriteMode::Public, WriteResult::CannotOpen},
      {"private output in another's folder", peer, WriteMode::Private, WriteResult::CannotOpen},
      {"public output in a folder of the writer's", writer, WriteMode::Public, WriteResult::Written},
  };
  for (const auto& [what, folderOwner, mode, result] : cases) {
    for (const char* folder : {"kept", "folder"}) fs::create_directory(folder);
    writeText("kept/file", "kept");
    ASSERT_EQ(link("kept/file", "folder/file"), 0);
    for (const char* name : {"kept", "kept/file"}) giveTo(writer, name);
    giveTo(folderOwner, "folder");
    fs::permissions("folder", fs::perms(0555));
    EXPECT_EQ(
        runAs(writer,
              [mode = mode] { return static_cast<int>(writeFile("folder/file", asBytes("new"), mode)); }),
        static_cast<int>(result))
        << what;
    EXPECT_EQ(readText("kept/file"), result == WriteResult::Written ? "new" : "kept") << what;
    for (const char* folder : {"kept", "folder"}) fs::remove_all(folder);
  }
}

// The links of /proc are the kernel's: their text may name a file that has gone, or another file here.
TEST_F(FileWriter, WritesIntoAnOpenFileThatHasNoNameLeft) {
  const FileDescriptor held(open("gone.der", O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(held);
  ASSERT_EQ(unlink("gone.der"), 0);
  EXPECT_EQ(writeFile("/proc/self/fd/" + std::to_string(held.get()), asBytes("held")), WriteResult::Written);
  EXPECT_EQ(filesHere(), std::vector<std::string>());
  std::array<uint8_t, 8> content{};
  EXPECT_EQ(pread(held.get(), content.data(), content.size(), 0), 4);
  EXPECT_EQ(asText(content).substr(0, 4), "held");
}

/// A child in a mount namespace of its own, in which a new file system lies over the folder `covered`.
class CoveredFolder {
 public:
  explicit CoveredFolder(const char* covered) {
    std::array<int, 2> ready{};
    std::array<int, 2> stop{};
    if (pipe(ready.data()) != 0 || pipe(stop.data()) != 0) throw std::runtime_error("no pipe");
    // Only root may make a mount namespace without a user namespace, in which we must stay who we are, so
    // that what we make in its file system is ours.
    const bool asRoot = geteuid() == 0;
    const std::string users = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
    const std::string groups = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1";
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(stop[1]);
      const char made = unshare(asRoot ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                        (asRoot || (put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", users) &&
                                    put("/proc/self/gid_map", groups))) &&
                        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        mount("none", covered, "tmpfs", 0, nullptr) == 0;
      char byte = 0;
      const bool told = write(ready[1], &made, 1) == 1;
      _exit(told && made && read(stop[0], &byte, 1) >= 0 ? 0 : 1);
    }
    close(ready[1]);
    close(stop[0]);
    stop_ = FileDescriptor(stop[1]);
    char made = 0;
    made_ = read(ready[0], &made, 1) == 1 && made;
    close(ready[0]);
  }
  ~CoveredFolder() {
    stop_.close();
    waitpid(child_, nullptr, 0);
  }

  bool made() const { return made_; }
  /// The name of `path`, absolute, as the child sees it.
  std::string inside(const std::string& path) const {
    return "/proc/" + std::to_string(child_) + "/root" + fs::absolute(path).string();
  }

 private:
  static bool put(const char* file, std::string_view text) {
    const FileDescriptor target(open(file, O_WRONLY | O_CLOEXEC));
    return target.writeAll(asBytes(text));
  }

  pid_t child_ = -1;
  FileDescriptor stop_;
  bool made_ = false;
};

TEST_F(FileWriter, GoesThroughProcRootIntoTheFilesOfAnotherMountNamespace) {
  fs::create_directory("host");
  writeText("host/keys", "ours");
  const CoveredFolder container("host");
  if (!container.made()) GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(writeFile(container.inside("host/out"), asBytes("inside")), WriteResult::Written);
  EXPECT_EQ(readText(container.inside("host/out")), "inside");
  EXPECT_FALSE(fs::exists("host/out"));
  // SQLite opens a store by its name, and no name of ours leads there.
  EXPECT_FALSE(findStoreFile(container.inside("host/keys")).has_value());
  EXPECT_EQ(readText("host/keys"), "ours");
}

using FileReader = InWorkspace;

// Input is read as any program reads it, a FIFO of ours from its writer, but one that gets none in a few
// seconds is given up.
TEST_F(FileReader, ReadsAFifoOfOursFromItsWriterButWaitsForOneOnlyAWhile) {
  ASSERT_EQ(mkfifo("in", 0600), 0);
  JEXBuffer content;
  int code = 0;
  EXPECT_TRUE(returnsUnaided("in", [&] { code = JEXUtility::readBinaryFile("in", content); }));
  EXPECT_NE(code, 0);

  const std::jthread writer([] {
    const FileDescriptor file(open("in", O_WRONLY | O_CLOEXEC));
    static_cast<void>(file.writeAll(asBytes("written")));
  });
  EXPECT_EQ(JEXUtility::readBinaryFile("in", content), 0);
  EXPECT_EQ(asText(content), "written");
}

TEST_F(FileReader, NeverTakesAnotherUsersFifo) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(mkfifo("in", 0666), 0);
  giveTo(strangerUser(0), "in");
  JEXBuffer content;
  int code = 0;
  EXPECT_TRUE(returnsUnaided("in", [&] { code = JEXUtility::readBinaryFile("in", content); }));
  EXPECT_EQ(code, EACCES);
}

// Their FIFO may take the place of their file between any two steps of a read.
TEST_F(FileReader, NeverWaitsOnAFifoSwappedInDuringARead) {
  SKIP_UNLESS_ROOT();
  const User peer = strangerUser(0);
  fs::permissions(".", fs::perms(0755));
  fs::create_directory("sticky");
  fs::permissions("sticky", fs::perms(01777));
  writeText("sticky/in", "file");
  ASSERT_EQ(mkfifo("sticky/alt", 0666), 0);
  for (const char* name : {"sticky/in", "sticky/alt"}) giveTo(peer, name);
  constexpr int kReads = 3000;
  constexpr auto kLongest = std::chrono::seconds(4);
  int read = 0;
  int wrong = 0;
  const LoopAs swapper(peer,
                       [] { renameat2(AT_FDCWD, "sticky/in", AT_FDCWD, "sticky/alt", RENAME_EXCHANGE); });
  EXPECT_TRUE(returnsUnaided("sticky/alt", [&] {
    const auto until = std::chrono::steady_clock::now() + kLongest;
    for (int i = 0; i < kReads && std::chrono::steady_clock::now() < until; ++i) {
      JEXBuffer content;
      if (JEXUtility::readBinaryFile("sticky/in", content) != 0) continue;
      ++read;
      wrong += asText(content) != "file";
    }
  }));
  EXPECT_GT(read, 0);
  EXPECT_EQ(wrong, 0);
}

TEST(Paths, DeriveANameFromTheLastComponentOnly) {
  const std::pair<const char*, const char*> cases[] = {{"a.kdb", "a.sth"},
                                                       {"a", "a.sth"},
                                                       {"a.b.kdb", "a.b.sth"},
                                                       {"x.d/a", "x.d/a.sth"},
                                                       {"x/.a", "x/.a.sth"}};
  for (const auto& [name, derived] : cases) EXPECT_EQ(JEXUtility::GetDerivedFileName(name, ".sth"), derived);
}

}  // namespace
}  // namespace jex::test
