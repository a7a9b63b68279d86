/*
 * Drives the password calls of the key database API and judges them by what opens afterwards. The
 * tests on Passwords run for each database kind on a file that the fixture already has open as db,
 * while those on Password create what files they need. The change and stash calls take a path, so
 * an open handle goes on with the password it had. A null password asks for the stashed one.
 */
#include "keydb/passwords.h"

#include <sys/stat.h>

#include "base/trace.h"
#include "jexlyr/crypto/utility.h"
#include "support/database.h"
#include "support/fifo.h"

namespace jex::test {
namespace {

constexpr long kLongAgo = 1'000'000'000;
// Greater than 4,294,967,295, so an expiry cut to 32 bits on its way through the file would not
// come back equal.
constexpr long kFarAhead = 9'000'000'000;

// The start value of -1 tells a failed query from a password without expiry, which reads as 0. A
// null password reads the expiry by way of the stash.
long expiryOf(const std::string& file, const char* password) {
  long time = -1;
  EXPECT_OK(JEXKM_GetKeyDbPwdExpireTime(file.c_str(), password, &time));
  return time;
}

class Passwords : public WithDatabase {
 protected:
  int change(const char* from, const char* to, long expireTime = 0) const {
    return JEXKM_ChangeKeyDbPwd(file.c_str(), from, to, expireTime);
  }
  int stash(const char* password) const { return JEXKM_StashKeyDbPwd(file.c_str(), password); }
};
ON_EACH_DATABASE_KIND(Passwords);

TEST_P(Passwords, AChangeKeepsEveryKeyAndMakesNoStash) {
  storeItem(db, newKeyCertItem("key"));
  storeItem(db, newRequestItem("pending"));
  ASSERT_OK(change(kPassword, "new", kFarAhead));

  // The change went through the path, so db still holds the old password and its write is refused.
  // This has to run before reopen() replaces the handle.
  EXPECT_CODE(JEXKM_StoreCATrust(db, JEXKM_CA_SET_ADDITIONAL), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_CODE(tryOpen(file), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  // Only where isLyr() holds is the expiry kept; elsewhere the time is accepted and reads back as
  // 0.
  EXPECT_EQ(expiryOf(file, "new"), isLyr() ? kFarAhead : 0);
  EXPECT_FALSE(std::filesystem::exists("keys.sth"));

  reopen("rw", "new");
  for (const ItemKind kind : {ItemKind::KeyCert, ItemKind::Request}) {
    const JEXStoreItem item = storedItems(db, kind).at(0);
    EXPECT_TRUE(JEXKRYUtility::checkKeyPair({item.getPublicKey(), item.getPrivateKey()}));
  }
}

TEST_P(Passwords, ARefusedOrFailedChangeChangesNothing) {
  storeItem(db, newKeyCertItem("key"));
  ASSERT_OK(stash(kPassword));
  EXPECT_CODE(change(kPassword, nullptr), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(change(kPassword, ""), JEXKM_ERR_NEW_PASSWORD);
  EXPECT_CODE(change("wrong", "new", kLongAgo), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_CODE(JEXKM_ChangeKeyDbPwd("missing", kPassword, "new", 0), JEXKM_ERR_KEYDB_NOT_EXIST);
  {
    // 500 bytes hold the stash but not the database, so the change breaks off with a write error.
    // The end of the block lifts the limit before the checks below.
    const FileSizeLimit roomForTheStashOnly(500);
    EXPECT_CODE(change(kPassword, "new", kLongAgo), JEXKM_ERR_DATABASE_WRITE);
  }
  EXPECT_OK(tryOpen(file));
  // Read through the stash, this shows that the stash still matches the file, and that kLongAgo
  // from the refused changes was not kept.
  EXPECT_EQ(expiryOf(file, nullptr), 0);
}

TEST_P(Passwords, TheStashStandsInForThePasswordAndFollowsAChange) {
  // Stashing does not try the password against the file: a wrong one is accepted here and shows up
  // only on opening.
  ASSERT_OK(stash("unchecked"));
  EXPECT_CODE(tryOpen(file, nullptr), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  ASSERT_OK(JEXKM_StashKeyDbPwdEx(file.c_str(), kPassword, true));
  EXPECT_EQ(modeOf("keys.sth"), 0600U);
  EXPECT_OK(tryOpen(file, nullptr));

  const std::string longer(200, 'n');
  ASSERT_OK(change(nullptr, longer.c_str()));
  EXPECT_OK(tryOpen(file, nullptr));
  EXPECT_OK(tryOpen(file, longer.c_str()));
  // The stored password counts in full: the first 128 of its 200 bytes do not open the file.
  EXPECT_CODE(tryOpen(file, longer.substr(0, 128).c_str()), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
}

TEST_P(Passwords, AStashThatCannotBeWrittenIsReported) {
  EXPECT_CODE(stash(nullptr), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(JEXKM_StashKeyDbPwd(nullptr, kPassword), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(JEXKM_StashKeyDbPwd("missing", kPassword), JEXKM_ERR_KEYDB_NOT_EXIST);
  std::filesystem::create_directory("keys.sth");
  EXPECT_CODE(stash(kPassword), JEXKM_ERR_FILE_WRITE);
}

// Someone may have left a FIFO where the stash would be. It holds nothing up, and stands for no stash.
TEST_P(Passwords, AFifoWhereTheStashWouldBeHoldsNothingUp) {
  ASSERT_EQ(mkfifo("keys.sth", 0600), 0);
  int code = JEXKM_OK;
  EXPECT_TRUE(returnsUnaided("keys.sth", [&] { code = tryOpen(file, nullptr); }));
  EXPECT_CODE(code, JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_TRUE(returnsUnaided("keys.sth", [&] { code = change(kPassword, "new"); }));
  EXPECT_OK(code);
  EXPECT_TRUE(returnsUnaided("keys.sth", [&] { code = stash("new"); }));
  EXPECT_CODE(code, JEXKM_ERR_FILE_WRITE);
  EXPECT_OK(tryOpen(file, "new"));
}

TEST_P(Passwords, ALongOneIsAlsoTriedCutTo128Bytes) {
  const std::string cut(128, 'p');
  // 128 bytes are stored and 129 are offered, so the file opens only because the first 128 are
  // tried too. Opening from memory makes no such second try, while a change accepts the long form
  // as the old password.
  const std::string whole = cut + "!";
  ASSERT_OK(change(kPassword, cut.c_str()));

  EXPECT_OK(tryOpen(file, whole.c_str()));
  EXPECT_EQ(expiryOf(file, whole.c_str()), 0);
  const JEXBuffer image = readBytes(file);
  EXPECT_CODE(JEXKM_OpenKeyDbData(image.data(), image.size(), whole.c_str(), "ro", &db),
              JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_OK(change(whole.c_str(), "short"));
}

TEST_P(Passwords, NeverReachTheTrace) {
  ASSERT_TRUE(JEXTrace::s_defaultTracePtr->turnOnEnvWithFile("trace", TraceComponent::All, TraceLevel::All));
  createDatabase(fileNamed("traced"), "secret one");
  EXPECT_OK(stash(kPassword));
  EXPECT_OK(change(nullptr, "secret two"));
  EXPECT_CODE(tryOpen(file, "secret three"), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  JEXKM_StopTrace();

  const std::string trace = readText("trace");
  // Without these records, an empty trace would pass the search for passwords below.
  for (const char* record :
       {"KMLYR_CreateNewKeyDb()", "KMLYR_ChangeKeyDbPwd()", "keyDbHandle: ", "return: 16"}) {
    EXPECT_THAT(trace, testing::HasSubstr(record));
  }
  for (const char* password : {"secret", kPassword}) EXPECT_THAT(trace, Not(testing::HasSubstr(password)));
}

using Password = WithLibrary;

TEST_F(Password, OfAnotherFileLeavesTheStashOfAKdbAlone) {
  createDatabase("a.kdb");
  createDatabase("a.p12", "other");
  ASSERT_OK(JEXKM_StashKeyDbPwd("a.kdb", kPassword));

  // The two files differ only in extension, so they could lay claim to the same stash. The change
  // to a.p12 must not put its password there.
  ASSERT_OK(JEXKM_ChangeKeyDbPwd("a.p12", "other", "new", 0));
  EXPECT_OK(tryOpen("a.p12", "new"));
  EXPECT_OK(tryOpen("a.kdb", nullptr));

  ASSERT_OK(JEXKM_ChangeKeyDbPwd("a.kdb", nullptr, "newer", 0));
  EXPECT_OK(tryOpen("a.kdb", nullptr));
}

TEST_F(Password, ThatHasExpiredOpensNothingButCanBeChanged) {
  JEXKM_DB_HANDLE db = 0;
  ASSERT_OK(JEXKM_CreateNewKeyDbFIPS("a.kdb", kPassword, kLongAgo, &db));
  ASSERT_OK(JEXKM_CloseKeyDb(db));

  EXPECT_CODE(tryOpen("a.kdb"), JEXKM_ERR_PASSWORD_EXPIRATION_TIME);
  const JEXBuffer image = readBytes("a.kdb");
  EXPECT_CODE(JEXKM_OpenKeyDbData(image.data(), image.size(), kPassword, "ro", &db),
              JEXKM_ERR_PASSWORD_EXPIRATION_TIME);
  EXPECT_EQ(expiryOf("a.kdb", kPassword), kLongAgo);
  EXPECT_CODE(JEXKM_GetKeyDbPwdExpireTime("a.kdb", kPassword, nullptr), JEXKM_ERR_NULL_PARAMETER);

  JEXKM_KeyStoreDescriptor descriptor{};
  descriptor.fileName = "a.kdb";
  descriptor.password = kPassword;
  descriptor.newPassword = "new";
  descriptor.newPasswordExpireTime = kFarAhead;
  ASSERT_OK(JEXKM_ChangeKeyDbPwdX(&descriptor));
  EXPECT_OK(tryOpen("a.kdb", "new"));
  EXPECT_EQ(expiryOf("a.kdb", "new"), kFarAhead);
  EXPECT_CODE(JEXKM_ChangeKeyDbPwdX(nullptr), JEXKM_ERR_NULL_PARAMETER);

  ASSERT_OK(JEXKM_ChangeKeyDbPwd("a.kdb", "new", "newer", 0));
  EXPECT_EQ(expiryOf("a.kdb", "newer"), 0);
}

TEST_F(Password, IsRequiredUnlessTheEmptyOneOpens) {
  createDatabase("open.kdb", "");
  createDatabase("locked.kdb");
  // Both expected answers differ from what the variable holds before the call, so a call that
  // wrote nothing would fail the check.
  bool required = true;
  EXPECT_OK(KMLYR_IsPasswordRequiredKeyDb("open.kdb", &required));
  EXPECT_FALSE(required);
  EXPECT_OK(KMLYR_IsPasswordRequiredKeyDb("locked.kdb", &required));
  EXPECT_TRUE(required);
  EXPECT_CODE(KMLYR_IsPasswordRequiredKeyDb("missing", &required), JEXKM_ERR_KEYDB_NOT_EXIST);

  // It opens without a stash, but then there is no old password to name.
  EXPECT_CODE(JEXKM_ChangeKeyDbPwd("open.kdb", nullptr, "new", 0), JEXKM_ERR_NULL_PARAMETER);
}

TEST_F(Password, IsJudgedByLengthAndVariety) {
  // Both phrases mix a capital, small letters and a space; 14 characters pass and 13 fail.
  EXPECT_OK(JEXKM_CheckPasswordStrength("Fourteen chars"));
  EXPECT_OK(JEXKM_CheckPasswordStrength(nullptr));
  EXPECT_CODE(JEXKM_CheckPasswordStrength("Thirteen char"), JEXKM_ERR_PASSWORD_STRENGTH_FAILED);
}

}  // namespace
}  // namespace jex::test
