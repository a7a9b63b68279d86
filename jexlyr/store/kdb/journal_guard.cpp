#include "jexlyr/store/kdb/journal_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "base/exception.h"
#include "base/trust.h"

namespace jex::sql {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
// What the system VFS answers on Linux, so that journals are laid out as before.
constexpr int kSectorSize = 4096;
constexpr int kDeviceCharacteristics = SQLITE_IOCAP_POWERSAFE_OVERWRITE;
// No shared memory or mapping: the stores never use a write-ahead log, and SQLite opens none for a database
// file without shared memory. Where the system VFS opens a database file, it keeps its own.
constexpr int kIoMethodsVersion = 1;
constexpr int kVfsVersion = 2;
// The end of a journal that names a super-journal: the name's length and checksum, then the magic.
constexpr std::array<uint8_t, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr size_t kNumberSize = 4;
constexpr size_t kSuperJournalTail = 2 * kNumberSize + kJournalMagic.size();
// SQLite's file names begin after four zero bytes, and their parameters end with two more.
constexpr std::string_view kNameStart("\0\0\0\0", 4);
constexpr std::string_view kNameEnd("\0\0\0", 3);

sqlite3_vfs& systemVfs() {
  static sqlite3_vfs& vfs = []() -> sqlite3_vfs& {
    sqlite3_vfs* system = sqlite3_vfs_find("unix");
    return system ? *system : *sqlite3_vfs_find(nullptr);
  }();
  return vfs;
}

bool isSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The folder of a name, without its last slash, and the name in it.
std::pair<std::string_view, std::string_view> split(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == path.npos) return {{}, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

uint32_t bigEndian(const uint8_t* bytes) {
  uint32_t number = 0;
  for (size_t i = 0; i < kNumberSize; ++i) number = number << 8 | bytes[i];
  return number;
}

bool readAll(int file, void* buffer, size_t size, off_t offset) {
  return pread(file, buffer, size, offset) == static_cast<ssize_t>(size);
}

/// A file that this VFS opened itself: a journal, or a database file where the system's VFS could be made to
/// wait (FileGuard::openOwnDatabase()).
struct OpenFile {
  sqlite3_file base;  ///< First, so that SQLite's pointer is one to this.
  FileDescriptor file;
  FileDescriptor folderToSync;  ///< Of a file made here, until its name has reached the disk.
  // Of a database file only.
  int folder = -1;              ///< The guard's, which outlives the connection.
  const char* name = nullptr;   ///< In that folder: the guard's too.
  int lock = SQLITE_LOCK_NONE;  ///< What SQLite holds.
};

OpenFile& fileOf(sqlite3_file* base) { return *reinterpret_cast<OpenFile*>(base); }
int descriptorOf(sqlite3_file* base) { return fileOf(base).file.get(); }

int closeFile(sqlite3_file* base) {
  fileOf(base).~OpenFile();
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
  OpenFile& journal = fileOf(base);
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

// SQLite's rollback-journal locks, on the bytes where its system VFS takes them, so that other processes'
// SQLite and this one's own connections keep out of each other's way. They are locks of the open file
// description, which conflict with every other process's locks and with those of every other descriptor of
// this process, and which no close of another descriptor of the file drops.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

/// 0, or the errno of the failure.
int setLock(int file, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  int status = 0;
  while ((status = fcntl(file, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
  }
  return status == 0 ? 0 : errno;
}

int lockFailure(int error, int otherwise) {
  return error == EAGAIN || error == EACCES ? SQLITE_BUSY : otherwise;
}

// As the system VFS: a shared lock is taken while the pending byte is held, which a writer waiting for its
// exclusive lock holds, so that new readers let it come through.
int lockDatabase(sqlite3_file* base, int level) {
  OpenFile& database = fileOf(base);
  const int file = database.file.get();
  if (database.lock >= level) return SQLITE_OK;
  if (level == SQLITE_LOCK_SHARED ||
      (level == SQLITE_LOCK_EXCLUSIVE && database.lock < SQLITE_LOCK_PENDING)) {
    const int error = setLock(file, level == SQLITE_LOCK_SHARED ? F_RDLCK : F_WRLCK, kPendingByte, 1);
    if (error != 0) return lockFailure(error, SQLITE_IOERR_LOCK);
  }
  if (level == SQLITE_LOCK_SHARED) {
    const int error = setLock(file, F_RDLCK, kSharedFirst, kSharedSize);
    if (setLock(file, F_UNLCK, kPendingByte, 1) != 0 && error == 0) return SQLITE_IOERR_UNLOCK;
    if (error != 0) return lockFailure(error, SQLITE_IOERR_RDLOCK);
    database.lock = SQLITE_LOCK_SHARED;
    return SQLITE_OK;
  }
  const int error = level == SQLITE_LOCK_RESERVED ? setLock(file, F_WRLCK, kReservedByte, 1)
                                                  : setLock(file, F_WRLCK, kSharedFirst, kSharedSize);
  if (error != 0) {
    // The pending byte is held, and keeps new readers out until the writer gets through or gives up.
    if (level == SQLITE_LOCK_EXCLUSIVE) database.lock = SQLITE_LOCK_PENDING;
    return lockFailure(error, SQLITE_IOERR_LOCK);
  }
  database.lock = level;
  return SQLITE_OK;
}

int unlockDatabase(sqlite3_file* base, int level) {
  OpenFile& database = fileOf(base);
  const int file = database.file.get();
  if (database.lock <= level) return SQLITE_OK;
  if (database.lock > SQLITE_LOCK_SHARED) {
    if (level == SQLITE_LOCK_SHARED && setLock(file, F_RDLCK, kSharedFirst, kSharedSize) != 0)
      return SQLITE_IOERR_RDLOCK;
    // The pending and the reserved byte.
    if (setLock(file, F_UNLCK, kPendingByte, 2) != 0) return SQLITE_IOERR_UNLOCK;
  }
  if (level == SQLITE_LOCK_NONE && setLock(file, F_UNLCK, 0, 0) != 0) return SQLITE_IOERR_UNLOCK;
  database.lock = level;
  return SQLITE_OK;
}

int holdsReservedLock(sqlite3_file* base, int* reserved) {
  OpenFile& database = fileOf(base);
  *reserved = database.lock > SQLITE_LOCK_SHARED;
  if (*reserved) return SQLITE_OK;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReservedByte;
  lock.l_len = 1;
  if (fcntl(database.file.get(), F_OFD_GETLK, &lock) != 0) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  *reserved = lock.l_type != F_UNLCK;
  return SQLITE_OK;
}

int closeDatabase(sqlite3_file* base) {
  unlockDatabase(base, SQLITE_LOCK_NONE);
  return closeFile(base);
}

int controlDatabase(sqlite3_file* base, int operation, void* argument) {
  const OpenFile& database = fileOf(base);
  switch (operation) {
    case SQLITE_FCNTL_LOCKSTATE: *static_cast<int*>(argument) = database.lock; return SQLITE_OK;
    case SQLITE_FCNTL_HAS_MOVED: {
      struct stat opened {};
      struct stat named {};
      if (fstat(database.file.get(), &opened) != 0) return SQLITE_IOERR_FSTAT;
      *static_cast<int*>(argument) =
          opened.st_nlink == 0 || fstatat(database.folder, database.name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !isSameFile(opened, named);
      return SQLITE_OK;
    }
    default: return SQLITE_NOTFOUND;
  }
}

/// A journal's, but for what is locked and where it lies.
constexpr sqlite3_io_methods databaseMethods() {
  sqlite3_io_methods methods = kJournalMethods;
  methods.xClose = closeDatabase;
  methods.xLock = lockDatabase;
  methods.xUnlock = unlockDatabase;
  methods.xCheckReservedLock = holdsReservedLock;
  methods.xFileControl = controlDatabase;
  return methods;
}
constexpr sqlite3_io_methods kDatabaseMethods = databaseMethods();

template <class Call>
int noThrow(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

}  // namespace

// Named by its address, which no other guard shares while both live, whichever copy of the library made it.
FileGuard::FileGuard() : name_("jexkm-files-" + std::to_string(reinterpret_cast<uintptr_t>(this))) {
  sqlite3_vfs& system = systemVfs();
  vfs_.iVersion = kVfsVersion;
  vfs_.szOsFile = std::max(system.szOsFile, static_cast<int>(sizeof(OpenFile)));
  vfs_.mxPathname = system.mxPathname;
  vfs_.zName = name_.c_str();
  vfs_.pAppData = this;
  vfs_.xOpen = open;
  vfs_.xDelete = remove;
  vfs_.xAccess = access;
  vfs_.xFullPathname = fullPathname;
  vfs_.xDlOpen = [](sqlite3_vfs*, const char* name) { return systemVfs().xDlOpen(&systemVfs(), name); };
  vfs_.xDlError = [](sqlite3_vfs*, int size, char* out) { systemVfs().xDlError(&systemVfs(), size, out); };
  vfs_.xDlSym = [](sqlite3_vfs*, void* library, const char* symbol) {
    return systemVfs().xDlSym(&systemVfs(), library, symbol);
  };
  vfs_.xDlClose = [](sqlite3_vfs*, void* library) { systemVfs().xDlClose(&systemVfs(), library); };
  vfs_.xRandomness = [](sqlite3_vfs*, int size, char* out) {
    return systemVfs().xRandomness(&systemVfs(), size, out);
  };
  vfs_.xSleep = [](sqlite3_vfs*, int microseconds) { return systemVfs().xSleep(&systemVfs(), microseconds); };
  vfs_.xCurrentTime = [](sqlite3_vfs*, double* now) { return systemVfs().xCurrentTime(&systemVfs(), now); };
  vfs_.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
    return systemVfs().xGetLastError(&systemVfs(), size, out);
  };
  vfs_.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
    return systemVfs().xCurrentTimeInt64(&systemVfs(), now);
  };
  // Never the default: the host's own connections keep theirs.
  const int status = sqlite3_vfs_register(&vfs_, 0);
  if (status == SQLITE_NOMEM) throw std::bad_alloc();
  if (status != SQLITE_OK) throw JEXDBException(DbError::Open, sqlite3_errstr(status));
}

FileGuard::~FileGuard() { sqlite3_vfs_unregister(&vfs_); }

const char* FileGuard::systemVfsName() { return systemVfs().zName; }

bool FileGuard::admit(Walk walk) {
  if (walk.end != Walk::End::Reached || !walk.status || !S_ISREG(walk.status->st_mode)) return false;
  const auto [folderPath, name] = split(walk.path);
  if (name.empty()) return false;
  struct stat folderStatus {};
  if (fstat(walk.folder.get(), &folderStatus) != 0) return false;

  const Folder* folder = nullptr;
  if (const std::optional<Place> known = placeOf(walk.path.c_str())) {
    if (!isSameFile(known->folder->status, folderStatus)) return false;
    folder = known->folder;
  } else {
    const JEXString pin = "/proc/self/fd/" + std::to_string(walk.folder.get());
    struct stat pinned {};
    const bool isPinned = stat(pin.c_str(), &pinned) == 0 && isSameFile(pinned, folderStatus);
    folder =
        &folders_.emplace_back(Folder{JEXString(folderPath), std::move(walk.folder), folderStatus, isPinned});
  }
  const JEXString systemPath =
      folder->pinned ? "/proc/self/fd/" + std::to_string(folder->descriptor.get()) + "/" + JEXString(name)
                     : walk.path;
  databases_.push_back(Database{folder, JEXString(name), *walk.status,
                                JEXString(kNameStart).append(systemPath).append(kNameEnd)});
  return true;
}

std::optional<FileGuard::Place> FileGuard::placeOf(const char* path) const {
  const auto [folderPath, name] = split(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto folder = std::ranges::find(folders_, folderPath, &Folder::path);
  if (folder == folders_.end()) return std::nullopt;
  return Place{&*folder, name.data()};
}

const FileGuard::Database* FileGuard::databaseAt(const Place& place) const {
  const auto found = std::ranges::find_if(databases_, [&](const Database& database) {
    return database.folder == place.folder && database.name == place.name;
  });
  return found == databases_.end() ? nullptr : &*found;
}

/// Only the judged file, and no pipe or device found at its name, without waiting for any.
///
/// The system's VFS opens by name, without O_NONBLOCK, and does not follow /proc/self/fd/N to a descriptor
/// that was checked: where another user may rename the name (mayBeRenamedByOthers()), they could swap in a
/// FIFO of theirs during that very open and hold us there. Such a file is opened here, with locks that the
/// system VFS's own locks see. Everywhere else the system VFS opens it, by a name that pins the judged
/// folder, because closing a descriptor of our own drops every POSIX lock of the process on the file, and the
/// host's SQLite may hold some on it: the system VFS keeps a descriptor open for as long as another of its
/// connections holds a lock on the file.
int FileGuard::openDatabase(const Database& database, sqlite3_file* file, int flags, int* outFlags) const {
  if (mayBeRenamedByOthers(database.status, database.folder->status))
    return openOwnDatabase(database, file, flags, outFlags);
  const int folder = database.folder->descriptor.get();
  struct stat named {};
  const auto isJudged = [&] {
    return fstatat(folder, database.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(named.st_mode) && isSameFile(named, database.status);
  };
  if (!isJudged()) return SQLITE_PERM;
  // The name carries no parameters to read.
  const char* systemName = database.systemName.c_str() + kNameStart.size();
  sqlite3_vfs& system = systemVfs();
  const int status = system.xOpen(&system, systemName, file, flags & ~SQLITE_OPEN_URI, outFlags);
  if (status != SQLITE_OK) return status;
  // The name led to the judged file before the open and after it, and to the opened one after it.
  int moved = 1;
  if (file->pMethods->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved == 0 &&
      isJudged()) {
    return SQLITE_OK;
  }
  file->pMethods->xClose(file);
  file->pMethods = nullptr;
  return SQLITE_PERM;
}

/// Opens as the system VFS would, writable where the file allows that, but in the judged folder, through no
/// link and without waiting: a FIFO opens at once, and is then refused, as is any file but the judged one.
int FileGuard::openOwnDatabase(const Database& database, sqlite3_file* base, int flags, int* outFlags) const {
  const int folder = database.folder->descriptor.get();
  const bool readWrite = (flags & SQLITE_OPEN_READWRITE) != 0;
  FileDescriptor file(openat(folder, database.name.c_str(), (readWrite ? O_RDWR : O_RDONLY) | kOpenFlags));
  int opened = flags;
  if (!file && readWrite && errno != EISDIR && errno != ELOOP) {
    file = FileDescriptor(openat(folder, database.name.c_str(), O_RDONLY | kOpenFlags));
    opened = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  if (!file) return errno == ELOOP ? SQLITE_PERM : SQLITE_CANTOPEN;
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return SQLITE_IOERR_FSTAT;
  if (!S_ISREG(status.st_mode) || !isSameFile(status, database.status)) return SQLITE_PERM;
  const int fileFlags = fcntl(file.get(), F_GETFL);
  if (fileFlags < 0 || fcntl(file.get(), F_SETFL, fileFlags & ~O_NONBLOCK) != 0) return SQLITE_CANTOPEN;
  new (base) OpenFile{{&kDatabaseMethods}, std::move(file), {}, folder, database.name.c_str()};
  if (outFlags) *outFlags = opened;
  return SQLITE_OK;
}

/// Whether the journal names a super-journal other than one that a commit of this connection would make,
/// which SQLite would read and delete. It reads the name as SQLite does: one without its length, checksum and
/// magic is none.
bool FileGuard::namesForeignSuperJournal(int journal) const {
  struct stat status {};
  if (fstat(journal, &status) != 0) return true;
  const auto size = static_cast<size_t>(status.st_size);
  std::array<uint8_t, kSuperJournalTail> tail{};
  if (size < tail.size() ||
      !readAll(journal, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())))
    return false;
  if (!std::equal(kJournalMagic.begin(), kJournalMagic.end(), tail.begin() + 2 * kNumberSize)) return false;
  const uint32_t length = bigEndian(tail.data());
  const uint32_t checksum = bigEndian(tail.data() + kNumberSize);
  if (length == 0 || length > static_cast<uint32_t>(vfs_.mxPathname) || length > size - tail.size())
    return false;
  JEXString name(length, '\0');
  if (!readAll(journal, name.data(), length, static_cast<off_t>(size - tail.size() - length))) return true;
  uint32_t sum = 0;
  for (const char byte : name) sum += static_cast<uint32_t>(byte);  // As SQLite adds them, chars as they are.
  if (sum != checksum) return false;
  name.resize(std::strlen(name.c_str()));
  return !isSuperJournal(name.c_str());
}

/// SQLite names a super-journal after the main database: "-mj" and nine hexadecimal digits follow its name.
bool FileGuard::isSuperJournal(const char* path) const {
  constexpr size_t kDigits = 9;
  const std::optional<Place> place = placeOf(path);
  const Database& main = databases_.front();
  if (!place || place->folder != main.folder) return false;
  const std::string_view name = place->name;
  const JEXString prefix = main.name + "-mj";
  return name.size() == prefix.size() + kDigits && name.starts_with(prefix) &&
         JEXUtility::isHexString(name.substr(prefix.size()));
}

/// Opens as the system VFS would, with the database file's permissions and owner for a new file, but in the
/// judged folder and through no link.
int FileGuard::openJournal(const Place& place, const char* name, sqlite3_file* base, int flags,
                           int* outFlags) const {
  // A super-journal serves the main database, the first admitted.
  const bool isSuper = (flags & SQLITE_OPEN_SUPER_JOURNAL) != 0;
  const Database* database = isSuper ? &databases_.front() : nullptr;
  if (!isSuper) {
    const std::optional<Place> databasePlace = placeOf(sqlite3_filename_database(name));
    database = databasePlace ? databaseAt(*databasePlace) : nullptr;
  }
  if (!database) return SQLITE_PERM;

  const int folder = place.folder->descriptor.get();
  const char* leaf = place.name;
  const bool readWrite = (flags & SQLITE_OPEN_READWRITE) != 0;
  const bool mayCreate = (flags & SQLITE_OPEN_CREATE) != 0;
  const mode_t permissions = database->status.st_mode & ACCESSPERMS;
  FileDescriptor file;
  bool created = false;
  int createFailure = 0;
  if (mayCreate) {
    file = FileDescriptor(openat(folder, leaf, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, permissions));
    created = static_cast<bool>(file);
    if (!file) createFailure = errno;
  }
  if (!file && (flags & SQLITE_OPEN_EXCLUSIVE) == 0)
    file = FileDescriptor(openat(folder, leaf, (readWrite ? O_RDWR : O_RDONLY) | kOpenFlags));
  struct stat existing {};
  if (!file && createFailure == EACCES && fstatat(folder, leaf, &existing, AT_SYMLINK_NOFOLLOW) != 0)
    return SQLITE_READONLY_DIRECTORY;
  int opened = flags;
  // A file that must be new is not taken for reading instead, as SQLite would then write to it.
  if (!file && readWrite && (flags & SQLITE_OPEN_EXCLUSIVE) == 0 && errno != EISDIR && errno != ELOOP) {
    file = FileDescriptor(openat(folder, leaf, O_RDONLY | kOpenFlags));
    opened = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  if (!file) return errno == ELOOP ? SQLITE_PERM : SQLITE_CANTOPEN;

  struct stat status {};
  if (fstat(file.get(), &status) != 0) return SQLITE_IOERR_FSTAT;
  // A second name could be another's way to change the file later.
  if (!S_ISREG(status.st_mode) || !mayTakeIn(folder, status, database->status.st_uid)) return SQLITE_PERM;
  if (!created && namesForeignSuperJournal(file.get())) return SQLITE_PERM;
  // A new file gets the database's permissions whatever the umask. Root leaves its files to the database's
  // owner, who must be able to roll them back. As for the system VFS, neither is a reason to fail.
  [[maybe_unused]] const bool permitted = !created || fchmod(file.get(), permissions) == 0;
  [[maybe_unused]] const bool given =
      geteuid() != 0 || fchown(file.get(), database->status.st_uid, database->status.st_gid) == 0;

  FileDescriptor folderToSync =
      created ? FileDescriptor(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) : FileDescriptor();
  new (base) OpenFile{{&kJournalMethods}, std::move(file), std::move(folderToSync)};
  if (outFlags) *outFlags = opened;
  return SQLITE_OK;
}

namespace {

/// As the system VFS does at each open: a child of a fork must not draw the names of its super-journals from
/// its parent's sequence, which its siblings share, or it may take one that a killed sibling left empty.
void reseedAfterFork() {
  static std::atomic<pid_t> seededIn = 0;
  const pid_t process = getpid();
  if (seededIn.exchange(process) != process) sqlite3_randomness(0, nullptr);
}

}  // namespace

int FileGuard::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;  // Nothing to close unless the open succeeds.
  reseedAfterFork();
  // Temporary files have no name, and are the system's to place.
  if (!name) return systemVfs().xOpen(&systemVfs(), name, file, flags, outFlags);
  return noThrow([&] {
    const FileGuard& guard = of(vfs);
    const std::optional<Place> place = guard.placeOf(name);
    if (!place) return SQLITE_PERM;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
      const Database* database = guard.databaseAt(*place);
      return database ? guard.openDatabase(*database, file, flags, outFlags) : SQLITE_PERM;
    }
    if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL)) != 0)
      return guard.openJournal(*place, name, file, flags, outFlags);
    // A write-ahead log and its index, or a file of any other kind.
    return SQLITE_PERM;
  });
}

int FileGuard::remove(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  return noThrow([&] {
    const std::optional<Place> place = of(vfs).placeOf(name);
    if (!place) return SQLITE_PERM;
    const int folder = place->folder->descriptor.get();
    if (unlinkat(folder, place->name, 0) != 0)
      return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    if (syncFolder == 0) return SQLITE_OK;
    const FileDescriptor entries(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return entries && fsync(entries.get()) == 0 ? SQLITE_OK : SQLITE_IOERR_DIR_FSYNC;
  });
}

// As the system VFS: an empty regular file does not exist.
int FileGuard::access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return noThrow([&] {
    *result = 0;
    const std::optional<Place> place = of(vfs).placeOf(name);
    if (!place) return SQLITE_PERM;
    const int folder = place->folder->descriptor.get();
    if (flags != SQLITE_ACCESS_EXISTS) {
      *result = faccessat(folder, place->name, R_OK | W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
      return SQLITE_OK;
    }
    struct stat status {};
    *result = fstatat(folder, place->name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
              (!S_ISREG(status.st_mode) || status.st_size > 0);
    return SQLITE_OK;
  });
}

// Names reach SQLite absolute and without links, from a walk, and are kept as they are.
int FileGuard::fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const size_t length = std::strlen(name);
  if (name[0] != '/' || length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::copy_n(name, length + 1, out);
  return SQLITE_OK;
}

}  // namespace jex::sql
