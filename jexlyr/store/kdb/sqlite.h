// SQLite, with owners and exceptions: every failure is a JEXDBException or std::bad_alloc.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>

#include "base/buffer.h"
#include "base/file.h"
#include "base/text.h"
#include "jexlyr/store/lock_wait.h"

struct sqlite3;
struct sqlite3_stmt;

namespace jex::sql {

class FileGuard;

/// One run of a statement. It must end before the same statement runs again.
class Query {
 public:
  /// Bytes and text are not copied, and must outlive the query.
  template <class... Values>
  explicit Query(sqlite3_stmt* statement, const Values&... values) : statement_(statement) {
    [[maybe_unused]] int position = 0;
    (bind(++position, values), ...);
  }

  /// Moves to the next row; false at the end.
  bool next();
  // The columns of the row, whatever their stored types. The bytes last until next().
  int64_t number(int column) const;
  ByteView bytes(int column) const;

 private:
  struct Reset {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };

  void bind(int position, int64_t number);
  void bind(int position, ByteView bytes);
  void bind(int position, std::string_view text);

  std::unique_ptr<sqlite3_stmt, Reset> statement_;
};

/// A connection that trusts nothing in its files. One thread at a time uses it.
class Connection {
 public:
  /// A new database in memory.
  Connection();
  /// A database in memory, with a copy of the image as its content.
  explicit Connection(ByteView image);
  /// An existing file, by its full path, opened as findStoreFile() finds it.
  Connection(const JEXString& path, bool readOnly);
  /// The file that a walk found, which must still be at its path. Throws DbError::AccessDenied where it is
  /// not. SQLite reaches this file, and every file beside it, only through the folder that a walk judged.
  Connection(const StoreFile& file, bool readOnly);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Prepares each statement only once.
  template <class... Values>
  Query query(const JEXString& sql, const Values&... values) {
    return Query(prepared(sql), values...);
  }
  template <class... Values>
  void run(const JEXString& sql, const Values&... values) {
    query(sql, values...).next();
  }
  void runScript(const JEXString& statements);

  /// Adds the file that a walk found under the name `schema`; it must still be at its path, as for the
  /// constructor.
  void attach(const StoreFile& file, const JEXString& schema);

  /// False also after a failure that made SQLite give the transaction up.
  bool inTransaction() const;
  void commit();
  /// Ends the transaction, if there is one, unless memory is short.
  void rollback() noexcept;

  /// True when the main file's name no longer leads to it.
  bool hasMoved() const;

  /// The main file's change counter, which every commit in rollback-journal mode moves before its journal
  /// goes. Read without a lock; none for a file in WAL mode, whose commits need not move it.
  std::optional<uint32_t> changeCounter() const;

  JEXBuffer image() const;

 private:
  struct Release {
    void operator()(sqlite3* database) const noexcept;
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  friend JEXBuffer readFileStart(const JEXString& path, size_t size);

  static std::unique_ptr<sqlite3, Release> open(const JEXString& path, int flags, const char* vfs);
  void harden();
  void configure(const JEXString& schema);
  sqlite3_stmt* prepared(const JEXString& sql);

  std::optional<LockWait> wait_;
  std::unique_ptr<FileGuard> guard_;  ///< None in memory. Outlives the connection, which uses it.
  std::unique_ptr<sqlite3, Release> database_;
  std::unordered_map<JEXString, std::unique_ptr<sqlite3_stmt, Release>> statements_;
};

/// The form of a name that these routines take: absolute, as SQLite would read ":memory:" or "file:x" as an
/// instruction, and with links resolved, so that a file has the same neighbours under any of its names.
/// Throws DbError::AccessDenied where findStoreFile() refuses a link on the way.
JEXString fullPath(const JEXString& name);

/// The first `size` bytes of any regular file, padded with zeros, at a name as fullPath() gives it; through
/// no link, and never waiting for a pipe that the walk found. Closing a descriptor of our own would drop the
/// locks that other connections of this process hold on the file, and a query might roll a stale journal into
/// a file that is no database; this does neither.
JEXBuffer readFileStart(const JEXString& path, size_t size);

}  // namespace jex::sql
