/*
 * Tests the two outputs that JEXKM_StartTrace can open: the trace, chosen by argument or
 * environment variable and filtered by level and flags, and the debug log, chosen by one exact set
 * of arguments. Most tests start an output, make a few library calls and read the file back, with
 * recordsOf reducing trace lines to marker and text. Others cover the size limit, many threads,
 * and names where a link, a FIFO or another user's file was planted. The trace is state of the
 * process, so a test that starts it should also stop it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/text.h"
#include "base/trace.h"
#include "runtime/debug_log.h"
#include "support/fifo.h"
#include "support/library.h"
#include "support/users.h"

namespace jex::test {
namespace {

using testing::MatchesRegex;

using Tracing = InWorkspace;

constexpr const char* kTag = "quirkyMarblePhonyBoxes";
constexpr const char* kTraceFileVariable = "JEXKM_TRACE_FILE";

std::vector<JEXString> linesOf(const std::string& file) { return JEXUtility::tokenize(readText(file), "\n"); }

/// The records of the library's component, each as its marker and text.
std::vector<JEXString> recordsOf(const std::string& file) {
  std::vector<JEXString> records;
  for (const JEXString& line : linesOf(file)) {
    // The component is looked for after the "Z " that ends the time stamp, so digits in the stamp
    // cannot match.
    const size_t component = line.find(" 80 ", line.find("Z ") + 2);
    // Cuts the suffix that starts at the last blank and parenthesis, then skips the four
    // characters of " 80 ". A line with "Z 12 80 > f (x)" yields "> f", while "> JEXKM_Init(void)"
    // stays whole because no blank precedes its parenthesis.
    if (component != line.npos) records.push_back(line.substr(0, line.rfind(" (")).substr(component + 4));
  }
  return records;
}

/// While it lives, the trace goes to `file`, as the environment says.
class TraceFromEnvironment {
 public:
  // With a null file name, StartTrace takes the name from the variable, which therefore has to be
  // set first.
  explicit TraceFromEnvironment(const char* file) {
    setenv(kTraceFileVariable, file, 1);
    EXPECT_OK(JEXKM_StartTrace(nullptr, nullptr, 0, 0));
  }
  ~TraceFromEnvironment() {
    JEXKM_StopTrace();
    unsetenv(kTraceFileVariable);
  }
};

TEST_F(Tracing, StartsFromTheEnvironmentOnceAndShowsEveryKindOfRecord) {
  // The environment is consulted once in a process, so the test needs one in which no trace has
  // begun.
  inFreshProcess([] {
    setenv(kTraceFileVariable, "trace", 1);
    ASSERT_OK(JEXKM_Init());
    const std::vector<JEXString> started = recordsOf("trace");
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front(), "> JEXKM_Init(void)");
    EXPECT_EQ(started.back(), "< JEXKM_Init(void)");

    // Emptying the file separates the first Init from what follows. The second Init adds no
    // records, and after StopTrace even CleanAll and another Init do not start the trace again,
    // although the variable is still set.
    writeText("trace", "");
    ASSERT_OK(JEXKM_Init());
    ASSERT_OK(JEXKM_SetFIPSOn(1));
    ASSERT_OK(JEXKM_StopTrace());
    JEXKM_CleanAll();
    ASSERT_OK(JEXKM_Init());
    JEXKM_Free(nullptr);
    EXPECT_THAT(recordsOf("trace"),
                testing::ElementsAre("> JEXKM_SetFIPSOn", "- on: true", "> JEXKM_SetCryptoInfo",
                                     "> KMLYR_SetCryptoInfo()", "< KMLYR_SetCryptoInfo()",
                                     "< JEXKM_SetCryptoInfo", "< JEXKM_SetFIPSOn"));
  });
}

TEST_F(Tracing, RollsOverAtItsSizeLimitWithoutLosingARecord) {
  constexpr size_t kLimit = 26214400;
  constexpr size_t kRoom = 3000;
  constexpr int kCalls = 100;
  writeText("trace.1", "the generation before");
  writeText("trace", "");
  // Extends the file to 3000 bytes below the limit without writing 25 MB, so that a hundred calls
  // are enough to cross it.
  std::filesystem::resize_file("trace", kLimit - kRoom);
  const TraceFromEnvironment trace("trace");
  for (int call = 0; call < kCalls; ++call) JEXKM_IsFilePresent("x");

  // The full generation replaced the old trace.1. It may not exceed the limit, and it ends within
  // 200 bytes of it because the file changes only when the next record does not fit.
  EXPECT_THAT(std::filesystem::file_size("trace.1"),
              testing::AllOf(testing::Gt(kLimit - 200), testing::Le(kLimit)));
  EXPECT_FALSE(std::filesystem::exists("trace.2"));
  // Drops the 26211400 filler bytes, then joins the end of the old file to the new one, so a
  // record lost at the change would show in the count.
  writeText("both", readText("trace.1").substr(kLimit - kRoom) + readText("trace"));
  EXPECT_THAT(recordsOf("both"), testing::Contains("> JEXKM_IsFilePresent").Times(kCalls));
}

// The generations are named in the folder where the trace began, whatever that folder is called since.
TEST_F(Tracing, RollsOverInTheFolderWhereItBegan) {
  namespace fs = std::filesystem;
  constexpr size_t kLimit = 26214400;
  constexpr size_t kRoom = 3000;
  constexpr int kCalls = 100;
  for (const char* folder : {"logs", "elsewhere"}) fs::create_directory(folder);
  writeText("logs/trace", "");
  fs::resize_file("logs/trace", kLimit - kRoom);
  {
    const TraceFromEnvironment trace("logs/trace");
    // The trace is open while its folder is renamed and the old name becomes a link to another
    // folder. A rollover that resolved "logs/trace" again would write into "elsewhere".
    fs::rename("logs", "moved");
    fs::create_directory_symlink("elsewhere", "logs");
    for (int call = 0; call < kCalls; ++call) JEXKM_IsFilePresent("x");
  }
  // More than the filler means that records were written before the file became trace.1.
  EXPECT_GT(fs::file_size("moved/trace.1"), kLimit - kRoom);
  EXPECT_THAT(recordsOf("moved/trace"), testing::Contains("> JEXKM_IsFilePresent"));
  EXPECT_TRUE(fs::is_empty("elsewhere"));
}

TEST_F(Tracing, WritesWhatLevelAndFlagsSelect) {
  // Level 1 shows entries, level 2 exits, and level 3 both with the details, while 7 leaves the
  // details out. Flags that are not zero must include 0x1000 to show anything. Level 0 shows all
  // with flags 0, but nothing with 0x1000.
  const struct {
    int level;
    int flags;
    std::vector<JEXString> records;
  } cases[] = {
      {0, 0, {"> f", "- detail", "< f"}},
      {3, 0x1000, {"> f", "- detail", "< f"}},
      {1, 0x1000, {"> f"}},
      {2, 0, {"< f"}},
      {7, 0x1800, {"> f", "< f"}},
      {3, 0x800, {}},
      {2, 0x400, {}},
      {0, 0x1000, {}},
  };
  for (const auto& [level, flags, records] : cases) {
    writeText("trace", "");
    ASSERT_OK(JEXKM_StartTrace(nullptr, "trace", level, flags));
    {
      // The scope writes "> f" when it is made and "< f" when it ends, so the block has to close
      // before the file is read.
      const JEXTraceScope scope("f");
      traceDetail("detail");
    }
    EXPECT_EQ(recordsOf("trace"), records) << "level " << level << ", flags " << flags;
  }
  // Without the variable, a null file name leaves nothing to open, and that is an error. So is a
  // file in a folder that does not exist.
  unsetenv(kTraceFileVariable);
  EXPECT_CODE(JEXKM_StartTrace("", nullptr, 3, 0), JEXKM_ERR_UNKNOWN);
  EXPECT_CODE(JEXKM_StartTrace("", "missing/trace", 1, 0), JEXKM_ERR_UNKNOWN);
  ASSERT_OK(JEXKM_StopTrace());
}

TEST_F(Tracing, NamesEachRecordFunctionThatTracesAlsoForNull) {
  // The lambdas capture nothing and so convert to plain function pointers, which lets one table
  // hold functions of different parameter types.
  const struct {
    const char* name;
    bool traced;
    void (*call)();
  } cases[] = {
      {"JEXKM_InitKeyItem", true, [] { JEXKM_InitKeyItem(nullptr); }},
      {"JEXKM_InitReqKeyItem", true, [] { JEXKM_InitReqKeyItem(nullptr); }},
      {"JEXKM_InitEPKIItem", true, [] { JEXKM_InitEPKIItem(nullptr); }},
      {"JEXKM_InitPrivKeyInfoItem", true, [] { JEXKM_InitPrivKeyInfoItem(nullptr); }},
      {"JEXKM_FreeDNItem", true, [] { JEXKM_FreeDNItem(nullptr); }},
      {"JEXKM_FreeCertItem", true, [] { JEXKM_FreeCertItem(nullptr); }},
      {"JEXKM_FreeCertItemList", true, [] { JEXKM_FreeCertItemList(nullptr); }},
      {"JEXKM_FreeKeyItem", true, [] { JEXKM_FreeKeyItem(nullptr); }},
      {"JEXKM_FreeKeyItemList", true, [] { JEXKM_FreeKeyItemList(nullptr); }},
      {"JEXKM_FreeReqKeyItem", true, [] { JEXKM_FreeReqKeyItem(nullptr); }},
      {"JEXKM_FreeReqKeyItemList", true, [] { JEXKM_FreeReqKeyItemList(nullptr); }},
      {"JEXKM_FreeEPKIItem", true, [] { JEXKM_FreeEPKIItem(nullptr); }},
      {"JEXKM_FreePrivKeyInfoItem", true, [] { JEXKM_FreePrivKeyInfoItem(nullptr); }},
      {"JEXKM_FreeCertReqItem", true, [] { JEXKM_FreeCertReqItem(nullptr); }},
      {"JEXKM_FreeCertReqInfoItem", true, [] { JEXKM_FreeCertReqInfoItem(nullptr); }},
      {"JEXKM_FreeLabelList", true, [] { JEXKM_FreeLabelList(nullptr); }},
      {"JEXKM_InitDNItem", false, [] { JEXKM_InitDNItem(nullptr); }},
      {"JEXKM_InitCertItem", false, [] { JEXKM_InitCertItem(nullptr); }},
      {"JEXKM_FreeItemAttributes", false, [] { EXPECT_OK(JEXKM_FreeItemAttributes(nullptr, 0)); }},
  };
  for (const auto& [name, traced, call] : cases) {
    writeText("trace", "");
    ASSERT_OK(JEXKM_StartTrace(nullptr, "trace", 3, 0x1000));
    call();
    ASSERT_OK(JEXKM_StopTrace());
    // A traced function leaves exactly its entry and exit, even for null; the three marked false
    // must leave no record at all.
    const std::vector<JEXString> records = {"> " + JEXString(name), "< " + JEXString(name)};
    EXPECT_EQ(recordsOf("trace"), traced ? records : std::vector<JEXString>()) << name;
  }
}

TEST_F(Tracing, OpensTheDebugLogOnlyForItsExactArguments) {
  // Neither call opens the debug log: the first lacks the tag, the second has flags 0x1001 in
  // place of 0x1000.
  ASSERT_OK(JEXKM_StartTrace(nullptr, kDebugLogFile, 8, 0x1000));
  ASSERT_OK(JEXKM_StartTrace(kTag, kDebugLogFile, 8, 0x1001));
  debugLog("unseen");
  EXPECT_EQ(readText(kDebugLogFile), "");

  // The old content must be gone afterwards, since the four lines expected below are the whole
  // file.
  writeText(kDebugLogFile, std::string(1000, 'x'));
  ASSERT_OK(JEXKM_StartTrace(kTag, "ozmcdbg.log", 8, 0x1000));
  {
    // The percent signs here and in the argument below must come out as they are: neither a
    // function's name nor an argument may be used as a format.
    const DebugFuncTracer tracer("outer%n");
    JEXKM_GetMaxCryptoKeySize(7);
    debugLog("label=%s", "%s%n");
  }
  // Eight digits of date and the time stand before each line. Messages inside the tracer are
  // indented by two blanks, its own entry and exit by none.
  const std::string stamp = R"([0-9]{8}\|[0-9]{2}:[0-9]{2}:[0-9]{2} \| )";
  EXPECT_THAT(linesOf("ozmcdbg.log"),
              testing::ElementsAre(MatchesRegex(stamp + ">outer%n"),
                                   MatchesRegex(stamp + "  alg=7, returnValue=4294967295"),
                                   MatchesRegex(stamp + "  label=%s%n"), MatchesRegex(stamp + "<outer%n")));
  ASSERT_OK(JEXKM_StopTrace());
}

TEST_F(Tracing, OpensTheDebugLogNeitherThroughALinkNorInAnotherUsersFile) {
  namespace fs = std::filesystem;
  // Giving files to another user takes root.
  SKIP_UNLESS_ROOT();
  const User peer = strangerUser(0);
  const struct {
    const char* what;
    void (*plant)(const User& owner);
  } plantings[] = {
      {"our link", [](const User&) { fs::create_symlink("their.log", kDebugLogFile); }},
      {"their link",
       [](const User& owner) {
         fs::create_symlink("their.log", kDebugLogFile);
         giveTo(owner, kDebugLogFile);
       }},
      {"their link to nothing yet",
       [](const User& owner) {
         fs::create_symlink("their-choice", kDebugLogFile);
         giveTo(owner, kDebugLogFile);
       }},
      {"their file",
       [](const User& owner) {
         writeText(kDebugLogFile, "their log");
         giveTo(owner, kDebugLogFile);
       }},
  };
  for (const auto& [what, plant] : plantings) {
    writeText("their.log", "their log");
    giveTo(peer, "their.log");
    plant(peer);
    // A refused log is not reported: the call still answers JEXKM_OK, and debugLog then writes
    // nowhere.
    ASSERT_OK(JEXKM_StartTrace(kTag, kDebugLogFile, 8, 0x1000));
    debugLog("unseen");
    EXPECT_EQ(readText("their.log"), "their log") << what;
    EXPECT_FALSE(fs::exists("their-choice")) << what;
    // Reading through a link would show its target, which was checked above, or fail where there
    // is none.
    if (!fs::is_symlink(kDebugLogFile)) {
      EXPECT_EQ(readText(kDebugLogFile), "their log") << what;
    }
    // Removes the link itself, not what it points to, so the next planting starts with both names
    // free.
    for (const char* name : {kDebugLogFile, "their.log"}) fs::remove(name);
  }
}

// The trace tells what we do, and is opened as the debug log is: through no link of theirs, into no file or
// FIFO of theirs, and not through a name that they may have given a file of ours.
constexpr const char* kTrace = "theirs/trace";

TEST_F(Tracing, OpensTheTraceNeitherThroughTheirLinkNorIntoWhatTheyPlanted) {
  namespace fs = std::filesystem;
  SKIP_UNLESS_ROOT();
  const User peer = strangerUser(0);
  // Lets the other user pass through the workspace to the folder that is theirs.
  fs::permissions(".", fs::perms(0755));
  fs::create_directory("ours");
  fs::create_directory("theirs");
  giveTo(peer, "theirs");
  // Without the sticky bit, the kernel's own protection of links in shared folders does not apply,
  // so the refusal has to come from the library.
  fs::permissions("theirs", fs::perms(0777));
  // Tells whether the planted name is a hard link to our file, by inode number. lstat does not
  // follow a symbolic link, so a link to our file does not count.
  const auto isOurFile = [&] {
    struct stat ours {};
    struct stat planted {};
    return stat("ours/file", &ours) == 0 && lstat(kTrace, &planted) == 0 && ours.st_ino == planted.st_ino;
  };
  const struct {
    const char* what;
    void (*plant)();
  } plantings[] = {
      {"their link to our file", [] { fs::create_symlink(fs::absolute("ours/file"), kTrace); }},
      {"their link to nothing yet", [] { fs::create_symlink(fs::absolute("ours/made"), kTrace); }},
      {"their file", [] { writeText(kTrace, "their log"); }},
      {"their FIFO", [] { ASSERT_EQ(mkfifo(kTrace, 0666), 0); }},
      {"another name of our file", [] { ASSERT_EQ(link("ours/file", kTrace), 0); }},
  };
  // Both ways of naming the trace file must refuse the same plantings.
  const struct {
    const char* what;
    int (*start)();
  } starts[] = {
      {"StartTrace", [] { return JEXKM_StartTrace(nullptr, kTrace, 3, 0); }},
      {"the environment",
       [] {
         setenv(kTraceFileVariable, kTrace, 1);
         const int code = JEXKM_StartTrace(nullptr, nullptr, 0, 0);
         unsetenv(kTraceFileVariable);
         return code;
       }},
  };
  for (const auto& [how, start] : starts) {
    for (const auto& [what, plant] : plantings) {
      writeText("ours/file", "ours");
      plant();
      // Opens the planted file or FIFO to all, so that its mode is not what causes the refusal.
      // Links are left out because the change would reach their target, and a hard link because it
      // shares the mode of our file.
      if (!fs::is_symlink(kTrace) && !isOurFile()) fs::permissions(kTrace, fs::perms(0666));
      // Changing the owner of a hard link would give away our own file.
      if (!isOurFile()) giveTo(peer, kTrace);
      int code = JEXKM_OK;
      // Opening a FIFO for writing can wait until a reader comes, so the start has to return
      // without one.
      EXPECT_TRUE(returnsUnaided(kTrace, [&] { code = start(); })) << how << ", " << what;
      EXPECT_CODE(code, JEXKM_ERR_UNKNOWN) << how << ", " << what;
      // Would write records if the refused file had been opened after all; the checks below look
      // for them.
      JEXKM_IsFilePresent("x");
      JEXKM_StopTrace();
      EXPECT_EQ(readText("ours/file"), "ours") << how << ", " << what;
      // Creating a file through the dangling link would make this one.
      EXPECT_FALSE(fs::exists("ours/made")) << how << ", " << what;
      if (fs::is_regular_file(fs::symlink_status(kTrace)) && !isOurFile()) {
        EXPECT_EQ(readText(kTrace), "their log") << how << ", " << what;
      }
      fs::remove(kTrace);
    }
  }
}

// A FIFO at the name would hold the caller until someone read it. What is refused leaves the log closed, and
// the answer is still JEXKM_OK.
TEST_F(Tracing, TakesOnlyARegularFileForTheDebugLogAndNeverWaits) {
  ASSERT_EQ(mkfifo(kDebugLogFile, 0600), 0);
  // Starts as an error, so that JEXKM_OK can come only from the call.
  int code = JEXKM_ERR_UNKNOWN;
  EXPECT_TRUE(
      returnsUnaided(kDebugLogFile, [&] { code = JEXKM_StartTrace(kTag, kDebugLogFile, 8, 0x1000); }));
  EXPECT_OK(code);

  // With a reader present, even an open for writing that does not wait would succeed. The log must
  // therefore be refused for not being a regular file, and nothing may arrive in the FIFO.
  const FileDescriptor reader(open(kDebugLogFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_OK(JEXKM_StartTrace(kTag, kDebugLogFile, 8, 0x1000));
  JEXKM_GetMaxCryptoKeySize(7);
  JEXBuffer logged;
  static_cast<void>(reader.readAll(logged));
  EXPECT_EQ(asText(logged), "");

  std::filesystem::remove(kDebugLogFile);
  // A directory cannot be opened for writing, and this too leaves the answer at JEXKM_OK.
  std::filesystem::create_directory(kDebugLogFile);
  EXPECT_OK(JEXKM_StartTrace(kTag, kDebugLogFile, 8, 0x1000));
}

TEST_F(Tracing, KeepsTheDebugLogWholeUnderManyThreads) {
  constexpr size_t kThreads = 4;
  constexpr size_t kRounds = 200;
  // Long messages make it likely that lines from different threads would mix if a line were
  // written in pieces.
  const std::string message(5000, 'm');
  ASSERT_OK(JEXKM_StartTrace(kTag, kDebugLogFile, 8, 0x1000));
  {
    std::vector<std::jthread> threads;
    for (size_t thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back([&] {
        for (size_t round = 0; round < kRounds; ++round) {
          const DebugFuncTracer tracer("f");
          debugLog("%s", message.c_str());
        }
      });
    }
  }
  // The threads were joined at the end of the block. One blank before the text, where a message
  // inside a tracer has two, shows that their tracers left no indentation behind.
  debugLog("at depth 0");
  const std::vector<JEXString> lines = linesOf(kDebugLogFile);
  // Each round writes an entry, a message and an exit: 3 * 4 * 200 lines and the last one make
  // 2401.
  ASSERT_EQ(lines.size(), 3 * kThreads * kRounds + 1);
  EXPECT_THAT(lines, testing::Contains(testing::EndsWith(" " + message)).Times(kThreads * kRounds));
  EXPECT_THAT(lines.back(), testing::EndsWith(" |  at depth 0"));
}

}  // namespace
}  // namespace jex::test
