/*
 * Picks the store class by looking at the content, not at the file name: SQLite content goes to
 * the key database, anything else to the PKCS#12 store, which has to reject what it cannot read.
 */
#include "jexlyr/store/open.h"

#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/kdb/key_database.h"
#include "jexlyr/store/pkcs12/p12_store.h"

namespace jex::JEXUtility {

// No SQLite file, ours or not, may reach the PKCS#12 store: by reading it, that would drop the locks which
// this process holds on it.
std::unique_ptr<JEXDataStore> openDataStore(const JEXDBConnectInfo::FILE& info) {
  // The path is resolved first because readFileStart() takes only the form that fullPath() gives.
  if (kdb::isSqlite(sql::readFileStart(sql::fullPath(info.fileName), kdb::kFileStartSize))) {
    return std::make_unique<JEXDBDataStore>(*JEXDBManager::connectDB(info));
  }
  return std::make_unique<JEXP12DataStore>(info);
}

std::unique_ptr<JEXDataStore> openDataStore(const JEXPasswordEncryptor& password, const JEXString& fileName,
                                            bool readOnly) {
  using Mode = JEXDBConnectInfo::Mode;
  return openDataStore({fileName, password, readOnly ? Mode::ReadOnly : Mode::ReadWrite});
}

std::unique_ptr<JEXDataStore> openDataStoreString(const JEXPasswordEncryptor& password,
                                                  const JEXSharedPtr<JEXString>& text, bool readOnly,
                                                  bool strong) {
  if (kdb::isSqlite(asBytes(*text))) {
    // The path is left empty because the database lives in the text, which StoreImage shares with
    // the caller instead of a file.
    const KeyDatabase::Place place{{}, std::make_shared<StoreImage>(text)};
    return std::make_unique<JEXDBDataStore>(
        JEXDBManager(std::make_shared<KeyDatabase>(place, password.getPassword(), readOnly)));
  }
  return std::make_unique<JEXP12DataStore>(password, text, readOnly, nullptr, strong);
}

}  // namespace jex::JEXUtility
