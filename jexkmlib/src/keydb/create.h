#pragma once

#include <vector>

#include "base/text.h"
#include "jexkm/keydb.h"

namespace jex {

/// The files that a create is about to make. They are named beforehand, so that they can be taken back even
/// when memory has run out.
class NewDatabaseFiles {
 public:
  NewDatabaseFiles(const JEXString& path, JEXKM_KeystoreType type);

  void remove() const noexcept;

 private:
  std::vector<JEXString> paths_;
};

/// Creates and registers a database file. A failure leaves no file of its making.
int KMLYR_CreateNewKeyDb(const char* fileName, const char* password, int64_t expireTime,
                         JEXKM_KeystoreType dbType, bool insertDefaultCAs, bool fipsConnect,
                         JEXKM_DB_HANDLE* handle) noexcept;

/// Creates and registers a database in memory.
int KMLYR_CreateNewKeyDb(const char* password, bool insertDefaultCAs, JEXKM_DB_HANDLE* handle,
                         JEXKM_KeystoreType dbType) noexcept;

}  // namespace jex
