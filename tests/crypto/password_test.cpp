/*
 * Checks that password encryptors take over a password, wipe its source and compare by the
 * password itself, and that the strength check counts characters rather than bytes.
 */
#include "jexlyr/crypto/password.h"

#include "base/trace.h"
#include "crypto/fixture.h"

namespace jex::test {
namespace {

using Passwords = InWorkspace;

TEST_F(Passwords, AnEncryptorTakesThePasswordOutOfItsSource) {
  JEXNOXPasswordEncryptor encryptor;
  encryptor.stepUp();
  JEXBuffer source(asBytes("secret"));
  // A view of the source's memory from before the call, so the old bytes can be looked at once
  // source is empty; they have to be zeroed, not merely dropped.
  const ByteView memory = source;
  ASSERT_TRUE(
      JEXTrace::s_defaultTracePtr->turnOnEnvWithFile("trace", TraceComponent::Companion, TraceLevel::Detail));
  encryptor.setPasswordFromSource(source, true);
  JEXTrace::s_defaultTracePtr->turnOff();

  EXPECT_TRUE(source.empty());
  EXPECT_THAT(memory, testing::Each(0));
  EXPECT_EQ(asText(encryptor.getPassword()), "secret");
  EXPECT_TRUE(encryptor.getPassword().isSensitive());
  EXPECT_TRUE(encryptor.isFlagSet());
  EXPECT_THAT(readText("trace"), testing::HasSubstr("NB: source password cleared"));
}

TEST_F(Passwords, EncryptorsCompareAndAssignByPasswordWhateverTheirMasks) {
  const JEXPasswordEncryptor plain(asBytes("secret"));
  JEXNOXPasswordEncryptor masked;
  masked.stepUp();
  EXPECT_EQ(masked.getLength(), 0U);
  EXPECT_TRUE(masked != plain);
  masked = plain;
  EXPECT_TRUE(masked == plain);
  EXPECT_TRUE(JEXPasswordEncryptor(masked) == plain);
  EXPECT_TRUE(masked != JEXPasswordEncryptor(asBytes("secreT")));
}

TEST_F(Passwords, AStrongOneHasFourteenCharactersOfThreeClasses) {
  // Abcdefghijk1ä has 13 characters but 14 bytes in UTF-8 and fails, so length counts characters;
  // Abcdefghijklmä passes with ä as its third class.
  const std::pair<const char*, int> cases[] = {
      {"Abcdefghijklm1", 0},
      {"abcdefghijkl 1", 0},
      {"Abcdefghijklmä", 0},
      {"Abcdefghijkl1", 154},
      {"Abcdefghijklmn", 154},
      {"Abcdefghijk1ä", 154},
      {"", 154},
  };
  for (const auto& [password, verdict] : cases) {
    EXPECT_EQ(JEXUtility::checkPasswordStrength(asBytes(password)), verdict) << password;
  }
}

}  // namespace
}  // namespace jex::test
