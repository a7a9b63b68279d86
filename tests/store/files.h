// Database files for tests. A name that ends in ".p12" is a PKCS#12 file, any other a LYR key database.
#pragma once

#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/open.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "store/samples.h"

namespace jex::test {

inline std::unique_ptr<JEXDataStore> createStore(const std::string& name, bool strong = false) {
  const JEXDBConnectInfo::FILE info{name, password(kPassword), JEXDBConnectInfo::Mode::Create, strong};
  if (name.ends_with(".p12")) return std::make_unique<JEXP12DataStore>(info);
  return std::make_unique<JEXDBDataStore>(*JEXDBManager::connectDB(info));
}

inline std::unique_ptr<JEXDataStore> openStore(const std::string& name, const std::string& text = kPassword,
                                               bool readOnly = false) {
  return JEXUtility::openDataStore(password(text), name, readOnly);
}

inline JEXDBManager& managerOf(JEXDataStore& store) {
  return *dynamic_cast<JEXDBDataStore&>(store).getDBManager();
}

}  // namespace jex::test
