#pragma once

#include <vector>

#include "base/file.h"
#include "base/text.h"
#include "jexkm/keydb.h"

namespace jex {

/// The files that a create is about to make. They are named, and their folder judged and opened, beforehand,
/// so that they can be taken back even when memory has run out, and only from that folder, whatever its name
/// leads to by then.
class NewDatabaseFiles {
 public:
  NewDatabaseFiles(const JEXString& path, JEXKM_KeystoreType type);

  void remove() const noexcept;

 private:
  FileDescriptor folder_;  ///< None where the writer would make no file either.
  std::vector<JEXString> names_;
};

/// Creates and registers a database file. A failure leaves no file of its making.
int KMLYR_CreateNewKeyDb(const char* fileName, const char* password, int64_t expireTime,
                         JEXKM_KeystoreType dbType, bool insertDefaultCAs, bool fipsConnect,
                         JEXKM_DB_HANDLE* handle) noexcept;

/// Creates and registers a database in memory.
int KMLYR_CreateNewKeyDb(const char* password, bool insertDefaultCAs, JEXKM_DB_HANDLE* handle,
                         JEXKM_KeystoreType dbType) noexcept;

}  // namespace jex
