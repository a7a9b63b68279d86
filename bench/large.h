// Databases of 100,000 items. Each takes seconds to make, so it is made once in a run, and copied where a row
// changes it.
#pragma once

#include <string>

#include "base/buffer.h"
#include "jexkm.h"

namespace jex::bench {

inline constexpr size_t kLargeCount = 100000;

/// The corpus's leaves, then its fillers: each with a key and a name of its own.
const JEXBuffer& certificateAt(size_t index);
/// The leaf's name, or the filler's.
std::string labelAt(size_t index);

/// The last leaves, which the large database leaves out, so that they can be stored in it.
inline constexpr size_t kHeldBack = 100;
inline constexpr size_t kFirstHeldBack = 10000 - kHeldBack;

/// The file of a key database of kLargeCount certificates, all trusted: the corpus's root and certificateAt()
/// of the indexes in turn, but for the held-back leaves. Use it only to read.
const std::string& largeDatabaseFile();

/// An open key database in a copy of a file, which it removes again.
class CopiedDatabase {
 public:
  explicit CopiedDatabase(const std::string& original);
  CopiedDatabase(const CopiedDatabase&) = delete;
  CopiedDatabase& operator=(const CopiedDatabase&) = delete;
  ~CopiedDatabase();

  JEXKM_DB_HANDLE handle() const { return handle_; }

 private:
  std::string file_;
  JEXKM_DB_HANDLE handle_ = 0;
};

/// A chain buffer of JEXKM_ValidateCertChain(): the leaf and the corpus's intermediate.
JEXBuffer chainOfLeaf(size_t index);

}  // namespace jex::bench
