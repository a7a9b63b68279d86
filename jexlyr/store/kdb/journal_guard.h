// The files that SQLite reaches for one connection: only in folders that a walk judged, and only through the
// descriptors that the walk opened.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <deque>
#include <optional>

#include "base/file.h"
#include "base/path_walk.h"

namespace jex::sql {

/// A VFS of one connection's own, registered for as long as the guard lives, under a name that no other
/// guard has, in this copy of the library or another. SQLite opens, makes, deletes and looks at files only in
/// the folders of the files that were admitted, whatever their names lead to meanwhile: a database file that
/// another user may rename, and every other file, with openat(), unlinkat() and fstatat() on the folder's
/// descriptor, without following a link and without waiting for a pipe; any other database file through the
/// system's VFS, by a name that pins its folder (/proc/self/fd/N/NAME, where /proc is there).
///
/// Another user may leave a real journal of their own beside a database in a folder that we share, and the
/// next reader would roll it in; its header may name any file as the super-journal that SQLite then reads and
/// deletes. So a rollback journal, or a super-journal, is taken only when it is a regular file with one name,
/// ours, root's or the database file's owner's, and a journal only when the super-journal it names, if any,
/// is one that a commit of this connection would make, beside the main database. The stores never use
/// write-ahead logs, so none is opened: a database in WAL mode, or one with a log beside it, is refused. Each
/// refusal makes SQLite fail with SQLITE_PERM and leaves the files where and as they are.
class FileGuard {
 public:
  FileGuard();
  ~FileGuard();
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

  /// For sqlite3_open_v2().
  const char* vfsName() const { return name_.c_str(); }
  /// The system's, which this VFS calls for all else, and which serves a database in memory: that opens no
  /// file. Not the host's default, which may be any.
  static const char* systemVfsName();

  /// Lets SQLite open the regular file that the walk reached, by the walk's path, as long as that name in
  /// the walk's folder leads to that very file. False when another folder of the same name was admitted.
  bool admit(Walk walk);

 private:
  struct Folder {
    JEXString path;  ///< Without the last slash: empty for the root.
    FileDescriptor descriptor;
    struct stat status;
    bool pinned;  ///< Its descriptor can be named under /proc.
  };
  struct Database {
    const Folder* folder;
    JEXString name;
    struct stat status;
    /// The name handed to the system's VFS, which keeps a pointer to it while the file is open: laid out as
    /// SQLite lays out a file name, without parameters.
    JEXString systemName;
  };
  /// Found without allocating: SQLite deletes and looks for files also while memory runs out, and a delete
  /// that fails for that leaves a journal behind.
  struct Place {
    const Folder* folder;
    const char* name;  ///< The end of the path that it was found in, which outlives it.
  };

  static FileGuard& of(sqlite3_vfs* vfs) { return *static_cast<FileGuard*>(vfs->pAppData); }
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
  static int remove(sqlite3_vfs* vfs, const char* name, int syncFolder);
  static int access(sqlite3_vfs* vfs, const char* name, int flags, int* result);
  static int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out);

  std::optional<Place> placeOf(const char* path) const;
  const Database* databaseAt(const Place& place) const;
  int openDatabase(const Database& database, sqlite3_file* file, int flags, int* outFlags) const;
  int openOwnDatabase(const Database& database, sqlite3_file* file, int flags, int* outFlags) const;
  int openJournal(const Place& place, const char* name, sqlite3_file* file, int flags, int* outFlags) const;
  bool namesForeignSuperJournal(int journal) const;
  bool isSuperJournal(const char* path) const;

  JEXString name_;
  sqlite3_vfs vfs_{};
  std::deque<Folder> folders_;  // Never moved: databases point to them.
  std::deque<Database> databases_;
};

}  // namespace jex::sql
