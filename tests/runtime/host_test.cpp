// The shared objects as a host sees them.

#include "base/text.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

using Host = InWorkspace;

// The host requires that "base" is the one provider loaded, so an empty OpenSSL configuration
// keeps the system's own from activating others. The single quotes let the paths contain spaces.
const std::string kHostCommand = "OPENSSL_CONF=/dev/null '" C_HOST "' '" LIBRARY_FILE "'";

std::vector<JEXString> outputLines(const std::string& command) {
  return JEXUtility::tokenize(runCommand(command), "\n");
}

TEST_F(Host, LoadsUsesAndUnloadsTheLibraryTwice) {
  const auto [status, output] = tryCommand("JEXKM_TRACE_FILE=trace " + kHostCommand);
  ASSERT_EQ(status, 0) << output;
  EXPECT_THAT(output, testing::ContainsRegex("FileVersion: +" FILE_VERSION "\n"));
  // The host loads the library three times: two loads end in dlclose, the third when the process
  // exits with the library still open. The destructor must finish in all three.
  EXPECT_THAT(JEXUtility::tokenize(readText("trace"), "\n"),
              testing::Contains(testing::EndsWith("< jexkmglobals::dtor")).Times(3));
}

TEST_F(Host, UnloadsTheLibraryWhileAThreadThatUsedItLivesOn) {
  // libcrypto visits our context when that thread ends, so the companion leaves the context behind on
  // purpose.
  const auto [status, output] = tryCommand("LSAN_OPTIONS=detect_leaks=0 " + kHostCommand + " threads");
  EXPECT_EQ(status, 0) << output;
}

TEST_F(Host, SeesExactlyWhatTheHeaderDeclaresUnderItsSymbolVersion) {
  const std::string header = "'" C_COMPILER "' -E -P -I'" INCLUDE_DIR "' '" INCLUDE_DIR "/jexkm.h'";
  // The lookahead takes names directly followed by a parenthesis, which leaves out the types and
  // constants that share the prefix.
  const auto functions = outputLines(header + R"( | grep -oP '\bJEXKM_\w+(?=\()')");
  const auto objects = outputLines(header + R"( | grep -oP '\bjexkm_\w+')");
  EXPECT_EQ(functions.size(), 156U);
  EXPECT_EQ(objects.size(), 2U);

  // nm lists the version node itself as an absolute symbol, so it belongs to the expected set.
  std::vector<JEXString> declared = {"A JEXOZM"};
  for (const JEXString& name : functions) declared.push_back("T " + name + "@@JEXOZM");
  for (const JEXString& name : objects) declared.push_back("R " + name + "@@JEXOZM");
  // Cutting the address leaves the type letter and the versioned name. The match is exact, so an
  // extra export fails as surely as a lost one.
  EXPECT_THAT(outputLines("nm --dynamic --defined-only '" LIBRARY_FILE "' | cut -d' ' -f2-"),
              testing::UnorderedElementsAreArray(declared));
}

TEST_F(Host, LinksOnlyTheCompanionAndTheRuntimes) {
  const auto needed =
      outputLines("objdump --private-headers '" LIBRARY_FILE R"(' | grep -oP 'NEEDED +\K.*')");
  EXPECT_THAT(needed, testing::Contains("libjex8lyr_64.so"));
  // A build with sanitizers adds their runtimes.
  EXPECT_THAT(needed,
              testing::Each(testing::MatchesRegex(
                  R"((libjex8lyr_64|lib(stdc\+\+|gcc_s|c|m)|ld-linux.*|lib(a|ub|t)san)\.so[.0-9]*)")));
}

}  // namespace
}  // namespace jex::test
