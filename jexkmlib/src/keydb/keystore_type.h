#pragma once

#include "jexkm/keydb.h"

namespace jex {

class JEXDataStore;
class JEXDBManager;

constexpr bool isStrongType(JEXKM_KeystoreType type) {
  return type == JEXKM_KEYSTORE_DEFAULT_STRONG || type == JEXKM_KEYSTORE_LYR_STRONG ||
         type == JEXKM_KEYSTORE_PKCS12_STRONG;
}

/// JEXKM_KEYSTORE_NONE for any failure.
JEXKM_KeystoreType KMLYR_GetKeystoreType(JEXKM_DB_HANDLE handle) noexcept;
JEXKM_KeystoreType KMLYR_GetKeystoreTypeFromDataStore(const JEXDataStore* store);
/// Whether the store is a PKCS#12 file or image, or the read-only view of one.
bool isPkcs12Store(const JEXDataStore& store);

/// Null unless the store is that of a LYR key database.
JEXDBManager* managerOf(JEXDataStore& store);

}  // namespace jex
