#pragma once

#include <mutex>

#include "registry/jexkmdb.h"

namespace jex {

/// An open database for the length of one operation: it keeps the entry alive, even if the handle is closed
/// meanwhile, and holds the entry's lock. A thread may nest them for one handle.
class OpenDatabase {
 public:
  /// Throws JEXKM_ERR_INVALID_DB_HANDLE unless the handle is that of an open database.
  explicit OpenDatabase(JEXKM_DB_HANDLE handle) : OpenDatabase(DBList_getDBEntry(handle)) {}
  /// The same for an entry that the caller has looked up, and that may be empty.
  explicit OpenDatabase(const DB_List::Item& item);
  /// The database of a chain validator; throws JEXKM_ERR_NULL_PARAMETER when there is none.
  static OpenDatabase ofValidator(const void* valHandle);

  OpenDatabase(const OpenDatabase&) = delete;
  OpenDatabase& operator=(const OpenDatabase&) = delete;

  JEXDataStore& store() const { return *item_->jexDataStore; }
  JEXKM_DBEntry& entry() const { return *item_; }
  const DB_List::Item& item() const { return item_; }

  /// After a change to the certificates, so that the next validation sees it.
  void dropValidationSetUp() const noexcept;

 private:
  DB_List::Item item_;
  std::unique_lock<JEXMutex> lock_;
};

/// Two databases, which may be one, locked so that threads that name them in opposite orders cannot deadlock.
/// The thread must not hold either of them yet.
class OpenDatabasePair {
 public:
  /// Throws as OpenDatabase does.
  OpenDatabasePair(JEXKM_DB_HANDLE first, JEXKM_DB_HANDLE second)
      : OpenDatabasePair(DBList_getDBEntry(first), DBList_getDBEntry(second)) {}

  const OpenDatabase& first() const { return first_; }
  const OpenDatabase& second() const { return second_; }

 private:
  OpenDatabasePair(const DB_List::Item& first, const DB_List::Item& second);
  /// Runs while both locks are held, so that the members take theirs without waiting.
  OpenDatabasePair(const DB_List::Item& first, const DB_List::Item& second,
                   const std::scoped_lock<JEXMutex, JEXMutex>& /*held*/)
      : first_(first), second_(second) {}

  OpenDatabase first_;
  OpenDatabase second_;
};

}  // namespace jex
