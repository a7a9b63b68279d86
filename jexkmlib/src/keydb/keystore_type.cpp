/*
 * Tells what kind of keystore a store or a handle stands for, working from the store's instance
 * name and its strength.
 */
#include "keydb/keystore_type.h"

#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/pkcs12/nodup_view.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "registry/open_database.h"
#include "runtime/frame.h"

namespace jex {

// Goes by the object's class, whereas the type below is judged by the instance name.
JEXDBManager* managerOf(JEXDataStore& store) {
  auto* keyDb = dynamic_cast<JEXDBDataStore*>(&store);
  return keyDb ? keyDb->getDBManager() : nullptr;
}

JEXKM_KeystoreType KMLYR_GetKeystoreTypeFromDataStore(const JEXDataStore* store) {
  const JEXTraceScope scope("KMLYR_GetKeystoreTypeFromDataStore()");
  if (!store) return JEXKM_KEYSTORE_NONE;

  // Only these classes have a kind of their own: a store of any other counts as an ordinary PKCS#12 store.
  const std::string_view name = store->getInstanceName();
  if (name == JEXDBDataStore::kInstanceName)
    return store->isStrong() ? JEXKM_KEYSTORE_LYR_STRONG : JEXKM_KEYSTORE_LYR;
  // Strength counts only for a true PKCS#12 store. Any store of another class gives
  // JEXKM_KEYSTORE_PKCS12, even if isStrong() would hold for it.
  return isPkcs12Store(*store) && store->isStrong() ? JEXKM_KEYSTORE_PKCS12_STRONG : JEXKM_KEYSTORE_PKCS12;
}

bool isPkcs12Store(const JEXDataStore& store) {
  const std::string_view name = store.getInstanceName();
  return name == JEXP12DataStore::kInstanceName || name == JEXDataStore_nodupCerts::kInstanceName;
}

JEXKM_KeystoreType KMLYR_GetKeystoreType(JEXKM_DB_HANDLE handle) noexcept {
  JEXKM_KeystoreType type = JEXKM_KEYSTORE_NONE;
  // The result code is dropped on purpose: on failure the assignment never happens and type keeps
  // JEXKM_KEYSTORE_NONE.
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
