#pragma once

#include "jexkm/keydb.h"

namespace jex {

class JEXDataStore;

constexpr bool isStrongType(JEXKM_KeystoreType type) {
  return type == JEXKM_KEYSTORE_DEFAULT_STRONG || type == JEXKM_KEYSTORE_LYR_STRONG ||
         type == JEXKM_KEYSTORE_PKCS12_STRONG;
}

/// JEXKM_KEYSTORE_NONE for any failure.
JEXKM_KeystoreType KMLYR_GetKeystoreType(JEXKM_DB_HANDLE handle) noexcept;
JEXKM_KeystoreType KMLYR_GetKeystoreTypeFromDataStore(const JEXDataStore* store);

}  // namespace jex
