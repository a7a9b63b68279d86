#include "jexlyr/store/kdb/journal_guard.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/file.h"

namespace jex::sql {
namespace {

/// The folder of a journal, for syncing the new entry. Only synced, so it may be opened by name.
FileDescriptor folderOf(std::string_view journal) {
  const size_t slash = journal.rfind('/');
  const std::string folder(slash == journal.npos ? "." : journal.substr(0, slash + 1));
  return FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

constexpr const char* kVfsName = "jexkm-guarded-journals";
constexpr int kGuardedKinds = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL;
constexpr int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
// What the system VFS answers on Linux, so that journals are laid out as before.
constexpr int kSectorSize = 4096;
constexpr int kDeviceCharacteristics = SQLITE_IOCAP_POWERSAFE_OVERWRITE;
// Shared memory and mapping are the database file's, which the system VFS keeps.
constexpr int kIoMethodsVersion = 1;
constexpr int kVfsVersion = 2;

sqlite3_vfs& systemVfs() {
  static sqlite3_vfs& vfs = *sqlite3_vfs_find(nullptr);
  return vfs;
}

/// Whose journal may hold what a database is rolled back or forward to.
bool isTrusted(const struct stat& file, const struct stat& database) {
  return file.st_uid == geteuid() || file.st_uid == 0 || file.st_uid == database.st_uid;
}

struct JournalFile {
  sqlite3_file base;  ///< First, so that SQLite's pointer is one to this.
  FileDescriptor file;
  FileDescriptor folderToSync;  ///< Of a file made here, until its name has reached the disk.
};

JournalFile& journalOf(sqlite3_file* base) { return *reinterpret_cast<JournalFile*>(base); }
int descriptorOf(sqlite3_file* base) { return journalOf(base).file.get(); }

int closeFile(sqlite3_file* base) {
  journalOf(base).~JournalFile();
  return SQLITE_OK;
}

int readAt(sqlite3_file* base, void* buffer, int amount, sqlite3_int64 offset) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int done = 0;
  while (done < amount) {
    const ssize_t got = pread(descriptorOf(base), bytes + done, amount - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SQLITE_IOERR_READ;
    if (got == 0) break;
    done += static_cast<int>(got);
  }
  if (done == amount) return SQLITE_OK;
  std::fill(bytes + done, bytes + amount, 0);  // SQLite relies on the rest being zeros.
  return SQLITE_IOERR_SHORT_READ;
}

// As the system VFS: a write cut short is a full disk.
int writeAt(sqlite3_file* base, const void* buffer, int amount, sqlite3_int64 offset) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int done = 0;
  while (done < amount) {
    const ssize_t wrote = pwrite(descriptorOf(base), bytes + done, amount - done, offset + done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    if (wrote == 0) return SQLITE_FULL;
    done += static_cast<int>(wrote);
  }
  return SQLITE_OK;
}

int truncateTo(sqlite3_file* base, sqlite3_int64 size) {
  int status = 0;
  while ((status = ftruncate(descriptorOf(base), size)) != 0 && errno == EINTR) {
  }
  return status == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int syncFile(sqlite3_file* base, int /*flags*/) {
  JournalFile& journal = journalOf(base);
  if (fdatasync(journal.file.get()) != 0) return SQLITE_IOERR_FSYNC;
  if (journal.folderToSync) {
    // As the system VFS, which does not fail a commit that it can no longer take back.
    static_cast<void>(fsync(journal.folderToSync.get()));
    journal.folderToSync.close();
  }
  return SQLITE_OK;
}

int sizeOf(sqlite3_file* base, sqlite3_int64* size) {
  struct stat status {};
  if (fstat(descriptorOf(base), &status) != 0) return SQLITE_IOERR_FSTAT;
  *size = status.st_size;
  return SQLITE_OK;
}

// Only database files are locked.
int lockNothing(sqlite3_file*, int) { return SQLITE_OK; }
int holdsNoLock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
int controlNothing(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int sectorSize(sqlite3_file*) { return kSectorSize; }
int deviceCharacteristics(sqlite3_file*) { return kDeviceCharacteristics; }

constexpr sqlite3_io_methods kJournalMethods = {
    .iVersion = kIoMethodsVersion,
    .xClose = closeFile,
    .xRead = readAt,
    .xWrite = writeAt,
    .xTruncate = truncateTo,
    .xSync = syncFile,
    .xFileSize = sizeOf,
    .xLock = lockNothing,
    .xUnlock = lockNothing,
    .xCheckReservedLock = holdsNoLock,
    .xFileControl = controlNothing,
    .xSectorSize = sectorSize,
    .xDeviceCharacteristics = deviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

/// SQLite opens the index of a write-ahead log by name itself, and another descriptor of ours would drop
/// the locks that it holds there when closed, so the index alone is judged by its name.
bool hasTrustedIndex(const char* databaseName, const struct stat& database) {
  struct stat index {};
  if (lstat((JEXString(databaseName) + "-shm").c_str(), &index) != 0) return errno == ENOENT;
  return S_ISREG(index.st_mode) && isTrusted(index, database);
}

/// Opens as the system VFS would, with the database file's permissions and owner for a new file, but
/// through no link.
int openJournal(const char* name, sqlite3_file* base, int flags, int* outFlags) {
  const char* databaseName = sqlite3_filename_database(name);
  struct stat database {};
  if (stat(databaseName, &database) != 0) return SQLITE_IOERR_FSTAT;

  const bool readWrite = (flags & SQLITE_OPEN_READWRITE) != 0;
  const bool mayCreate = (flags & SQLITE_OPEN_CREATE) != 0;
  FileDescriptor file;
  bool created = false;
  if (mayCreate) {
    file = FileDescriptor(open(name, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, database.st_mode & ACCESSPERMS));
    created = static_cast<bool>(file);
  }
  if (!file && (flags & SQLITE_OPEN_EXCLUSIVE) == 0)
    file = FileDescriptor(open(name, (readWrite ? O_RDWR : O_RDONLY) | kOpenFlags));
  if (!file && mayCreate && errno == EACCES && access(name, F_OK) != 0) return SQLITE_READONLY_DIRECTORY;
  int opened = flags;
  if (!file && readWrite && errno != EISDIR && errno != ELOOP) {
    file = FileDescriptor(open(name, O_RDONLY | kOpenFlags));
    opened = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  if (!file) return errno == ELOOP ? SQLITE_PERM : SQLITE_CANTOPEN;

  struct stat status {};
  if (fstat(file.get(), &status) != 0) return SQLITE_IOERR_FSTAT;
  // A second name could be another's way to change the file later.
  if (!S_ISREG(status.st_mode) || !mayTakeIn(folderOf(name).get(), status, database.st_uid))
    return SQLITE_PERM;
  if ((flags & SQLITE_OPEN_WAL) != 0 && !hasTrustedIndex(databaseName, database)) return SQLITE_PERM;
  // A new file gets the database's permissions whatever the umask. Root leaves its files to the database's
  // owner, who must be able to roll them back. As for the system VFS, neither is a reason to fail.
  [[maybe_unused]] const bool permitted = !created || fchmod(file.get(), database.st_mode & ACCESSPERMS) == 0;
  [[maybe_unused]] const bool given =
      geteuid() != 0 || fchown(file.get(), database.st_uid, database.st_gid) == 0;

  FileDescriptor folder = created ? folderOf(name) : FileDescriptor();
  new (base) JournalFile{{&kJournalMethods}, std::move(file), std::move(folder)};
  if (outFlags) *outFlags = opened;
  return SQLITE_OK;
}

int openFile(sqlite3_vfs*, const char* name, sqlite3_file* base, int flags, int* outFlags) {
  base->pMethods = nullptr;  // Nothing to close unless the open succeeds.
  if (!name || (flags & kGuardedKinds) == 0)
    return systemVfs().xOpen(&systemVfs(), name, base, flags, outFlags);
  try {
    return openJournal(name, base, flags, outFlags);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

sqlite3_vfs makeGuardedVfs() {
  sqlite3_vfs& system = systemVfs();
  sqlite3_vfs vfs{};
  vfs.iVersion = kVfsVersion;
  vfs.szOsFile = std::max(system.szOsFile, static_cast<int>(sizeof(JournalFile)));
  vfs.mxPathname = system.mxPathname;
  vfs.zName = kVfsName;
  vfs.xOpen = openFile;
  vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncFolder) {
    return systemVfs().xDelete(&systemVfs(), name, syncFolder);
  };
  vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* result) {
    return systemVfs().xAccess(&systemVfs(), name, flags, result);
  };
  vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
    return systemVfs().xFullPathname(&systemVfs(), name, size, out);
  };
  vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return systemVfs().xDlOpen(&systemVfs(), name); };
  vfs.xDlError = [](sqlite3_vfs*, int size, char* out) { systemVfs().xDlError(&systemVfs(), size, out); };
  vfs.xDlSym = [](sqlite3_vfs*, void* library, const char* symbol) {
    return systemVfs().xDlSym(&systemVfs(), library, symbol);
  };
  vfs.xDlClose = [](sqlite3_vfs*, void* library) { systemVfs().xDlClose(&systemVfs(), library); };
  vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
    return systemVfs().xRandomness(&systemVfs(), size, out);
  };
  vfs.xSleep = [](sqlite3_vfs*, int microseconds) { return systemVfs().xSleep(&systemVfs(), microseconds); };
  vfs.xCurrentTime = [](sqlite3_vfs*, double* now) { return systemVfs().xCurrentTime(&systemVfs(), now); };
  vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
    return systemVfs().xGetLastError(&systemVfs(), size, out);
  };
  vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
    return systemVfs().xCurrentTimeInt64(&systemVfs(), now);
  };
  return vfs;
}

}  // namespace

const char* guardedVfs() {
  static sqlite3_vfs vfs = makeGuardedVfs();
  // A failure shows when a connection names the VFS.
  [[maybe_unused]] static const int registered = sqlite3_vfs_register(&vfs, 0);
  return kVfsName;
}

}  // namespace jex::sql
