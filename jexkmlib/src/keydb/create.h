#pragma once

#include "jexkm/keydb.h"

namespace jex {

/// Creates and registers a database file. A failure leaves no file of its making.
int KMLYR_CreateNewKeyDb(const char* fileName, const char* password, int64_t expireTime,
                         JEXKM_KeystoreType dbType, bool insertDefaultCAs, bool fipsConnect,
                         JEXKM_DB_HANDLE* handle) noexcept;

/// Creates and registers a database in memory.
int KMLYR_CreateNewKeyDb(const char* password, bool insertDefaultCAs, JEXKM_DB_HANDLE* handle,
                         JEXKM_KeystoreType dbType) noexcept;

}  // namespace jex
