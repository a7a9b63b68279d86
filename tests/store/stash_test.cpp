#include "jexlyr/store/stash.h"
#include "store/samples.h"

namespace jex::test {
namespace {

using namespace JEXUtility;
using Stash = InWorkspace;

TEST_F(Stash, KeepsAnyPasswordOutOfSightInAPrivateFile) {
  writeText("a.sth", "readable by all");
  for (const std::string& text : {std::string("a plain password"), std::string(), std::string("\x80\0\0", 3),
                                  std::string(255, 'p'), std::string(256, 'p')}) {
    ASSERT_EQ(constructOIDTable("a.kdb", password(text)), 0);
    EXPECT_EQ(asText(parseOIDTable("a.kdb").getPassword()), text);
    EXPECT_THAT(readText("a.sth"), testing::Not(testing::ContainsRegex("plain|pppppp")));
    EXPECT_EQ(modeOf("a.sth"), 0600U);
  }
}

TEST_F(Stash, RefusesAMissingOrDamagedFile) {
  EXPECT_EQ(errorOf([] { parseOIDTable("a.kdb"); }), DbError::Open);

  ASSERT_EQ(constructOIDTable("a.kdb", password(kPassword)), 0);
  const JEXBuffer intact = readBytes("a.sth");
  for (size_t place = 8; place < intact.size(); place += 7) {
    JEXBuffer changed = intact;
    changed[place] ^= 1;
    for (const ByteView content : {changed.get(), intact.get().first(place)}) {
      writeBytes("a.sth", content);
      EXPECT_EQ(errorOf([] { parseOIDTable("a.kdb"); }), DbError::Corruption) << place;
    }
  }
}

TEST_F(Stash, NeverTakesThePlaceOfItsDatabase) {
  writeText("odd.sth", "a database");
  EXPECT_NE(constructOIDTable("odd.sth", password(kPassword)), 0);
  EXPECT_EQ(readText("odd.sth"), "a database");
}

}  // namespace
}  // namespace jex::test
