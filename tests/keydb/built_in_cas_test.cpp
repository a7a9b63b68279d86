#include <ctime>
#include <fstream>

#include "base/trace.h"
#include "jexlyr/crypto/digest.h"
#include "support/database.h"

namespace jex::test {
namespace {

using testing::ElementsAreArray;

/// "label fingerprint" of the set's certificates that the index shows to be valid today.
std::vector<std::string> validToday(int set) {
  char today[32];
  const time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%FT%TZ", std::gmtime(&now));

  std::vector<std::string> rows;
  std::ifstream index(CA_FOLDER "/index.tsv");
  for (std::string line; std::getline(index, line);) {
    enum { kSet, kFile, kLabel, kNotAfter, kFingerprint };
    const auto fields = JEXUtility::tokenize(line, "\t");
    if (fields[kSet] == std::to_string(set) && fields[kNotAfter] >= today) {
      rows.push_back(fields[kLabel] + " " + fields[kFingerprint]);
    }
  }
  EXPECT_GE(rows.size(), 3U);
  return rows;
}

std::vector<std::string> trustedIn(JEXKM_DB_HANDLE db) {
  std::vector<std::string> rows;
  for (const JEXStoreItem& item : storedItems(db, ItemKind::Cert)) {
    EXPECT_TRUE(item.isTrusted()) << item.getLabelAsString();
    rows.push_back(item.getLabelAsString() + " " +
                   JEXUtility::binaryToHexString(sha256(item.certificate()->der())));
  }
  return rows;
}

class BuiltInCAs : public WithDatabase {};
ON_EACH_DATABASE_KIND(BuiltInCAs);

TEST_P(BuiltInCAs, ANewDatabaseTrustsTheDefaultSet) {
  JEXKM_DB_HANDLE filled = 0;
  ASSERT_OK(JEXKM_CreateNewKeyDb(fileNamed("filled").c_str(), kPassword, 0, &filled));
  EXPECT_THAT(trustedIn(openDatabase(fileNamed("filled"))),
              ElementsAreArray(validToday(JEXKM_CA_SET_DEFAULT)));
}

TEST_P(BuiltInCAs, StoringASetAgainAddsNothing) {
  ASSERT_OK(JEXKM_StoreCATrust(db, JEXKM_CA_SET_ADDITIONAL));
  EXPECT_OK(JEXKM_StoreCATrust(db, JEXKM_CA_SET_ADDITIONAL));
  reopen();
  EXPECT_THAT(trustedIn(db), ElementsAreArray(validToday(JEXKM_CA_SET_ADDITIONAL)));
}

TEST_P(BuiltInCAs, ATakenLabelStopsTheSetAndKeepsTheRowsBeforeIt) {
  storeItem(db, newCertItem("DigiCert TLS ECC P384 Root G5"));
  EXPECT_CODE(JEXKM_StoreCATrust(db, JEXKM_CA_SET_ADDITIONAL), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  reopen();
  EXPECT_EQ(storedLabels(db).back(), "DigiCert TLS RSA4096 Root G5");
}

TEST_P(BuiltInCAs, TellTheTraceWhatTheySkipAndWhereTheyStop) {
  ASSERT_TRUE(JEXTrace::s_defaultTracePtr->turnOnEnvWithFile("trace", TraceComponent::KeyManagement,
                                                             TraceLevel::Detail));
  EXPECT_OK(JEXKM_StoreCATrust(db, JEXKM_CA_SET_DEFAULT));
  EXPECT_OK(JEXKM_StoreCATrust(db, JEXKM_CA_SET_DEFAULT));
  storeItem(db, newCertItem("DigiCert Global Root CA"));
  EXPECT_CODE(JEXKM_StoreCATrust(db, JEXKM_CA_SET_ADDITIONAL), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  JEXKM_StopTrace();

  const std::string trace = readText("trace");
  for (const char* record : {"expired:Entrust.net Certification Authority (2048)",
                             "Ignoring a duplicate CA Cert", "invalid:DigiCert Global Root CA"}) {
    EXPECT_THAT(trace, testing::HasSubstr(record));
  }
}

TEST_P(BuiltInCAs, AFullDiskIsReportedAndStoresNothing) {
  {
    const FileSizeLimit limit(std::filesystem::file_size(file));
    EXPECT_CODE(JEXKM_StoreCATrust(db, JEXKM_CA_SET_DEFAULT), JEXKM_ERR_DATABASE_WRITE);
  }
  EXPECT_THAT(storedLabels(db), testing::IsEmpty());
}

TEST_P(BuiltInCAs, OnlyTheUpperBoundOfTheSetIsCheckedBeforeTheHandle) {
  for (const int set : {-1, 0, 3}) EXPECT_CODE(JEXKM_StoreCATrust(db, set), JEXKM_ERR_PARAMETER);
  EXPECT_CODE(JEXKM_StoreCATrust(0, 3), JEXKM_ERR_PARAMETER);
  EXPECT_CODE(JEXKM_StoreCATrust(0, 0), JEXKM_ERR_INVALID_DB_HANDLE);
}

}  // namespace
}  // namespace jex::test
