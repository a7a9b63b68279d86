#include "base/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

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
