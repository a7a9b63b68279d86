// The shared objects as a host sees them.

#include "base/text.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

using Host = InWorkspace;

TEST_F(Host, LoadsUsesAndUnloadsTheLibraryTwice) {
  const auto [status, output] =
      tryCommand("JEXKM_TRACE_FILE=trace OPENSSL_CONF=/dev/null '" C_HOST "' '" LIBRARY_FILE "'");
  ASSERT_EQ(status, 0) << output;
  EXPECT_THAT(output, testing::ContainsRegex("FileVersion: +" FILE_VERSION "\n"));
  EXPECT_THAT(JEXUtility::tokenize(readText("trace"), "\n"),
              testing::Contains(testing::EndsWith("< jexkmglobals::dtor")).Times(2));
}

TEST_F(Host, SeesOnlyThePublicInterfaceUnderItsSymbolVersion) {
  const auto symbols =
      JEXUtility::tokenize(runCommand("nm --dynamic --defined-only --just-symbols '" LIBRARY_FILE "'"), "\n");
  EXPECT_THAT(symbols, testing::Each(testing::MatchesRegex("JEXOZM|(JEXKM|jexkm)_[A-Za-z0-9_]+@@JEXOZM")));
  EXPECT_THAT(symbols, testing::IsSupersetOf({"JEXKM_Init@@JEXOZM", "jexkm_LegalNotice@@JEXOZM"}));
}

}  // namespace
}  // namespace jex::test
