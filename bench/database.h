#pragma once

#include <span>
#include <string>

#include "base/buffer.h"
#include "bench/frame.h"
#include "jexkm.h"

namespace jex::bench {

inline constexpr char kPassword[] = "benchmark";

/// A new, open key database in the scratch folder. It holds the corpus's root and then `more`, under the
/// labels of the leaves, all of them trusted.
class Database {
 public:
  explicit Database(std::span<const JEXBuffer> more = {}, JEXKM_KeystoreType type = JEXKM_KEYSTORE_LYR);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { JEXKM_CloseKeyDb(handle_); }

  JEXKM_DB_HANDLE handle() const { return handle_; }
  const char* file() const { return file_.c_str(); }

 private:
  std::string file_;
  JEXKM_DB_HANDLE handle_ = 0;
};

/// A database of the root and corpus::stored(count), made once per run for each count, for the operations
/// that leave it as they found it.
const Database& storedDatabase(size_t count);

/// Each round imports the PKCS#12 `file` into a new database.
Turn importingFile(const std::string& file);

/// The first leaves of the corpus.
std::span<const JEXBuffer> firstLeaves(size_t count);

}  // namespace jex::bench
