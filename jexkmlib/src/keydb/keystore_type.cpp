#include "keydb/keystore_type.h"

#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/pkcs12/nodup_view.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "registry/open_database.h"
#include "runtime/frame.h"

namespace jex {

JEXDBManager* managerOf(JEXDataStore& store) {
  auto* keyDb = dynamic_cast<JEXDBDataStore*>(&store);
  return keyDb ? keyDb->getDBManager() : nullptr;
}

JEXKM_KeystoreType KMLYR_GetKeystoreTypeFromDataStore(const JEXDataStore* store) {
  const JEXTraceScope scope("KMLYR_GetKeystoreTypeFromDataStore()");
  if (!store) return JEXKM_KEYSTORE_NONE;

  if (const auto* keyDb = dynamic_cast<const JEXDBDataStore*>(store)) {
    const bool strong = keyDb->getDBManager()->getDatabaseKind() == JEXDBManager::Kind::Strong;
    return strong ? JEXKM_KEYSTORE_LYR_STRONG : JEXKM_KEYSTORE_LYR;
  }
  if (const auto* view = dynamic_cast<const JEXDataStore_nodupCerts*>(store))
    store = &*view->getWrappedStore();
  const auto* pkcs12 = dynamic_cast<const JEXP12DataStore*>(store);
  const bool strong = pkcs12 && pkcs12->getImpl().getKindValue() != JEXP12DataStoreImpl::kOrdinaryKind;
  return strong ? JEXKM_KEYSTORE_PKCS12_STRONG : JEXKM_KEYSTORE_PKCS12;
}

JEXKM_KeystoreType KMLYR_GetKeystoreType(JEXKM_DB_HANDLE handle) noexcept {
  JEXKM_KeystoreType type = JEXKM_KEYSTORE_NONE;
  engineEntry("KMLYR_GetKeystoreType()", [&] {
    type = KMLYR_GetKeystoreTypeFromDataStore(&OpenDatabase(handle).store());
    return JEXKM_OK;
  });
  return type;
}

}  // namespace jex

using namespace jex;

JEXKM_KeystoreType JEXKM_GetKeystoreType(JEXKM_DB_HANDLE handle) {
  const JEXTraceScope scope("JEXKM_GetKeystoreType");
  return KMLYR_GetKeystoreType(handle);
}
