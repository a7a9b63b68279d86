// The shared objects as a host sees them.

#include "base/text.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

using Host = InWorkspace;

const std::string kHostCommand = "OPENSSL_CONF=/dev/null '" C_HOST "' '" LIBRARY_FILE "'";

TEST_F(Host, LoadsUsesAndUnloadsTheLibraryTwice) {
  const auto [status, output] = tryCommand("JEXKM_TRACE_FILE=trace " + kHostCommand);
  ASSERT_EQ(status, 0) << output;
  EXPECT_THAT(output, testing::ContainsRegex("FileVersion: +" FILE_VERSION "\n"));
  EXPECT_THAT(JEXUtility::tokenize(readText("trace"), "\n"),
              testing::Contains(testing::EndsWith("< jexkmglobals::dtor")).Times(3));
}

TEST_F(Host, UnloadsTheLibraryWhileAThreadThatUsedItLivesOn) {
  // libcrypto visits our context when that thread ends, so the companion leaves the context behind on
  // purpose.
  const auto [status, output] = tryCommand("LSAN_OPTIONS=detect_leaks=0 " + kHostCommand + " threads");
  EXPECT_EQ(status, 0) << output;
}

TEST_F(Host, SeesOnlyThePublicInterfaceUnderItsSymbolVersion) {
  const auto symbols =
      JEXUtility::tokenize(runCommand("nm --dynamic --defined-only --just-symbols '" LIBRARY_FILE "'"), "\n");
  EXPECT_THAT(symbols, testing::Each(testing::MatchesRegex("JEXOZM|(JEXKM|jexkm)_[A-Za-z0-9_]+@@JEXOZM")));
  EXPECT_THAT(symbols, testing::IsSupersetOf({"JEXKM_Init@@JEXOZM", "jexkm_LegalNotice@@JEXOZM"}));
}

}  // namespace
}  // namespace jex::test
