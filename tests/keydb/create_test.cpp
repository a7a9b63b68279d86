#include "base/trace.h"
#include "support/database.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using Create = WithLibrary;

TEST_F(Create, ChoosesTheKindByExtensionAndThenByType) {
  const struct {
    const char* file;
    JEXKM_KeystoreType asked, made;
  } cases[] = {
      {"a.kdb", JEXKM_KEYSTORE_NONE, JEXKM_KEYSTORE_LYR},
      {"b", JEXKM_KEYSTORE_LYR, JEXKM_KEYSTORE_LYR},
      {"c.kdb", JEXKM_KEYSTORE_DEFAULT_STRONG, JEXKM_KEYSTORE_LYR_STRONG},
      {"d.kdb", JEXKM_KEYSTORE_PKCS12, JEXKM_KEYSTORE_PKCS12},
      {"e.p12", JEXKM_KEYSTORE_LYR, JEXKM_KEYSTORE_PKCS12},
      {"f.p12", JEXKM_KEYSTORE_LYR_STRONG, JEXKM_KEYSTORE_PKCS12_STRONG},
      {"g.pfx", 3, JEXKM_KEYSTORE_PKCS12},
  };
  for (const auto& [file, asked, made] : cases) {
    SCOPED_TRACE(file);
    JEXKM_DB_HANDLE db = 0;
    ASSERT_OK(JEXKM_CreateNewKeyDbEx(file, kPassword, 0, asked, 0, 0, &db));
    EXPECT_EQ(JEXKM_GetKeystoreType(db), made);
    EXPECT_EQ(JEXKM_GetKeystoreType(openDatabase(file, "ro")), made);
    EXPECT_THAT(storedLabels(db), IsEmpty());
    EXPECT_EQ(modeOf(file), 0600U);

    EXPECT_OK(JEXKM_CloseKeyDb(db));
    EXPECT_EQ(JEXKM_GetKeystoreType(db), JEXKM_KEYSTORE_NONE);
  }
  EXPECT_EQ(JEXKM_GetKeystoreType(0), JEXKM_KEYSTORE_NONE);
}

TEST_F(Create, RefusesBadArgumentsAndMakesNothing) {
  constexpr JEXKM_DB_HANDLE kUntouched = 77;
  const struct {
    const char *file, *password;
    JEXKM_KeystoreType type;
    int code;
    JEXKM_DB_HANDLE handle;
  } cases[] = {
      {"a.kdb", nullptr, JEXKM_KEYSTORE_LYR, JEXKM_ERR_NULL_PARAMETER, kUntouched},
      {nullptr, kPassword, JEXKM_KEYSTORE_LYR, JEXKM_ERR_NULL_PARAMETER, 0},
      {"", kPassword, JEXKM_KEYSTORE_LYR, JEXKM_ERR_NULL_PARAMETER, 0},
      {"a.p12", "", JEXKM_KEYSTORE_PKCS12, JEXKM_ERR_NULL_PARAMETER, 0},
      {"a.kdb", kPassword, 3, JEXKM_ERR_EXPORT_TYPE, 0},
      {"nowhere/a.kdb", kPassword, JEXKM_KEYSTORE_LYR, JEXKM_ERR_DATABASE_CREATE, 0},
  };
  for (const auto& [file, password, type, code, expectedHandle] : cases) {
    JEXKM_DB_HANDLE handle = kUntouched;
    EXPECT_CODE(JEXKM_CreateNewKeyDbEx(file, password, 0, type, 0, 0, &handle), code) << textOrEmpty(file);
    EXPECT_EQ(handle, expectedHandle);
  }
  EXPECT_CODE(JEXKM_CreateNewKeyDb("a.kdb", kPassword, 0, nullptr), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_THAT(filesHere(), IsEmpty());
}

TEST_F(Create, AFailedPkcs12FileLeavesTheCompanionsOfItsNamesakeAlone) {
  storeItem(createDatabase("a.kdb"), newRequestItem("pending"));
  ASSERT_OK(JEXKM_StashKeyDbPwd("a.kdb", kPassword));

  JEXKM_DB_HANDLE db = 0;
  {
    const FileSizeLimit roomForNoCertificate(1000);
    EXPECT_NE(JEXKM_CreateNewKeyDb("a.p12", kPassword, 0, &db), JEXKM_OK);
  }
  EXPECT_THAT(filesHere(), ElementsAre("a.crl", "a.kdb", "a.rdb", "a.sth"));
  EXPECT_THAT(storedLabels(openDatabase("a.kdb", "rw", nullptr), ItemKind::Request), ElementsAre("pending"));
}

class CreateEachKind : public WithDatabase {};
ON_EACH_DATABASE_KIND(CreateEachKind);

TEST_P(CreateEachKind, NeverHarmsWhatLiesAtThePath) {
  storeItem(db, newKeyCertItem("precious"));
  JEXKM_DB_HANDLE second = 1;
  EXPECT_CODE(JEXKM_CreateNewKeyDb(file.c_str(), "other", 0, &second), JEXKM_ERR_DATABASE_ALREADY_EXISTS);
  EXPECT_EQ(second, 0U);
  {
    const FileSizeLimit diskFull(0);
    EXPECT_NE(JEXKM_CreateNewKeyDb(file.c_str(), "other", 0, &second), JEXKM_OK);
  }
  reopen();
  EXPECT_THAT(storedLabels(db, ItemKind::KeyCert), ElementsAre("precious"));
}

TEST_P(CreateEachKind, AFailureRemovesWhatTheCallMadeAndNothingElse) {
  const size_t roomForAnEmptyOne = std::filesystem::file_size(file) + 100;
  {
    const FileSizeLimit limit(roomForAnEmptyOne);
    createDatabase(fileNamed("empty"));
  }
  writeText("new.sth", "not of this call's making");
  const auto before = filesHere();

  // Without room the create fails at once; with room for an empty database, at the certificates.
  for (const size_t room : {size_t{0}, roomForAnEmptyOne}) {
    JEXKM_DB_HANDLE handle = 1;
    int code = 0;
    {
      const FileSizeLimit limit(room);
      code = JEXKM_CreateNewKeyDb(fileNamed("new").c_str(), kPassword, 0, &handle);
    }
    EXPECT_NE(code, JEXKM_OK) << room;
    EXPECT_EQ(handle, 0U);
    EXPECT_EQ(filesHere(), before);
  }
}

using Remove = WithLibrary;

TEST_F(Remove, TakesTheWholeFamilyEvenOfAnOpenDatabase) {
  createDatabase("a.kdb");
  ASSERT_OK(JEXKM_StashKeyDbPwd("a.kdb", kPassword));
  writeText("a.kdb-journal", "");
  writeText("a.txt", "");

  EXPECT_OK(JEXKM_RemoveKeyDb("a.kdb"));
  EXPECT_THAT(filesHere(), ElementsAre("a.txt"));
  EXPECT_OK(JEXKM_RemoveKeyDb("a.kdb"));
  EXPECT_CODE(JEXKM_RemoveKeyDb(""), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(JEXKM_RemoveKeyDb(nullptr), JEXKM_ERR_NULL_PARAMETER);
}

TEST_F(Remove, SparesTheCompanionsOfAKdbWithTheSameBaseName) {
  for (const char* file : {"a.p12", "a.kdb", "b.p12"}) {
    createDatabase(file);
    ASSERT_OK(JEXKM_StashKeyDbPwd(file, kPassword));
  }
  for (const char* file : {"a.p12", "b.p12", "a", "a.typo"}) EXPECT_OK(JEXKM_RemoveKeyDb(file));
  EXPECT_THAT(filesHere(), ElementsAre("a.crl", "a.kdb", "a.rdb", "a.sth"));
}

TEST_F(Remove, SparesTheCompanionsOfAKeyDatabaseOfAnyExtension) {
  createDatabase("a.p12");
  createDatabase("a.kdb");
  std::filesystem::rename("a.kdb", "a.db");
  EXPECT_OK(JEXKM_RemoveKeyDb("a.p12"));
  EXPECT_THAT(filesHere(), ElementsAre("a.crl", "a.db", "a.rdb"));
  EXPECT_OK(JEXKM_RemoveKeyDb("a.db"));
  EXPECT_THAT(filesHere(), ElementsAre());
}

TEST_F(Remove, ReportsAFileThatStaysAndGoesOn) {
  for (const char* file : {"a.kdb", "a.crl", "a.sth"}) writeText(file, "");
  std::filesystem::create_directories("a.rdb/inside");
  EXPECT_CODE(JEXKM_RemoveKeyDb("a.kdb"), JEXKM_ERR_DATABASE_DELETE);
  EXPECT_THAT(filesHere(), ElementsAre("a.rdb"));
}

using KeyDbTrace = WithLibrary;

TEST_F(KeyDbTrace, NamesAnUnknownTypeAndAFileThatStays) {
  ASSERT_TRUE(JEXTrace::s_defaultTracePtr->turnOnEnvWithFile("trace", TraceComponent::KeyManagement,
                                                             TraceLevel::Detail));
  JEXKM_DB_HANDLE db = 0;
  EXPECT_CODE(JEXKM_CreateNewKeyDbEx("a.kdb", kPassword, 0, 3, 0, 0, &db), JEXKM_ERR_EXPORT_TYPE);
  writeText("b.kdb", "");
  std::filesystem::create_directories("b.rdb/inside");
  EXPECT_CODE(JEXKM_RemoveKeyDb("b.kdb"), JEXKM_ERR_DATABASE_DELETE);
  JEXKM_StopTrace();

  const std::string trace = readText("trace");
  EXPECT_THAT(trace, testing::HasSubstr("unknown type = 3"));
  EXPECT_THAT(trace, testing::HasSubstr("remove(" + (std::filesystem::current_path() / "b.rdb").string() +
                                        ") error"));
}

TEST(CompanionNames, FitInFiveBytesMoreThanTheName) {
  const struct {
    int (*query)(const char*, char*);
    std::string file, expected;
  } cases[] = {
      {JEXKM_GetKeyDbPwdStashFileName, "dir/a.kdb", "dir/a.sth"},
      {JEXKM_GetCrlDbFileName, "v1.2/a", "v1.2/a.crl"},
      {JEXKM_GetReqDbFileName, "a.b.keys", "a.b.rdb"},
  };
  for (const auto& [query, file, expected] : cases) {
    std::vector<char> name(file.size() + 5, '#');
    EXPECT_OK(query(file.c_str(), name.data()));
    EXPECT_EQ(name.data(), expected);
    EXPECT_CODE(query(file.c_str(), nullptr), JEXKM_ERR_NULL_PARAMETER);
  }
}

}  // namespace
}  // namespace jex::test
