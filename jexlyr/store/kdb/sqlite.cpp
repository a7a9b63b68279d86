#include "jexlyr/store/kdb/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "base/byte_cursor.h"
#include "base/path_walk.h"
#include "jexlyr/store/kdb/journal_guard.h"

namespace jex::sql {
namespace {

constexpr const char* kInMemory = ":memory:";

DbError errorFor(int status) {
  if (status == SQLITE_IOERR_READ || status == SQLITE_IOERR_SHORT_READ) return DbError::Read;
  constexpr int kPrimaryCode = 0xFF;  // The low byte of an extended result code.
  switch (status & kPrimaryCode) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DbError::Busy;
    case SQLITE_CANTOPEN: return DbError::Open;
    case SQLITE_PERM: return DbError::AccessDenied;
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY: return DbError::Write;
    // Our statements are fixed, so only a changed file can make them wrong or break a constraint.
    case SQLITE_ERROR:
    case SQLITE_CONSTRAINT:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return DbError::Corruption;
    default: return DbError::Failed;
  }
}

void require(int status, SourceLocation where = SourceLocation::current()) {
  if (status == SQLITE_OK) return;
  if (status == SQLITE_NOMEM || status == SQLITE_IOERR_NOMEM) throw std::bad_alloc();
  throw JEXDBException(errorFor(status), sqlite3_errstr(status), where);
}

/// Links are judged by the walk that found the file; SQLite must not follow one that has appeared since.
constexpr int kOpenFile = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;

StoreFile requireStoreFile(const JEXString& path) {
  std::optional<StoreFile> file = findStoreFile(path);
  if (!file) throw JEXDBException(DbError::AccessDenied, "another user's link leads there");
  return std::move(*file);
}

/// Walks the judged path again, where it must lead, without a link, to the same regular file, and lets the
/// guard's SQLite reach it through the folder that this walk opened.
void admit(FileGuard& guard, const StoreFile& file) {
  Walk walk = walkPath(file.path, LinkRule::OwnersOnly);
  if (walk.end == Walk::End::Refused)
    throw JEXDBException(DbError::AccessDenied, "another user's link leads there");
  if (walk.end == Walk::End::Missing || !walk.status) throw JEXDBException(DbError::NotFound, file.path);
  // As SQLite, which follows no link that has appeared since.
  if (walk.path != file.path) throw JEXDBException(DbError::Open, "a link lies on the way");
  if (!S_ISREG(walk.status->st_mode)) throw JEXDBException(DbError::InvalidFileType, "not a regular file");
  if ((file.id && *file.id != FileId{walk.status->st_dev, walk.status->st_ino}) ||
      !guard.admit(std::move(walk)))
    throw JEXDBException(DbError::AccessDenied, "the file was replaced while it was opened");
}

int waitWhileBusy(void* state, int earlierCalls) {
  auto& wait = *static_cast<std::optional<LockWait>*>(state);
  if (earlierCalls == 0) wait.emplace();
  return wait->pause();
}

}  // namespace

void Query::Reset::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

void Query::bind(int position, int64_t number) {
  require(sqlite3_bind_int64(statement_.get(), position, number));
}

void Query::bind(int position, ByteView bytes) {
  require(sqlite3_bind_blob64(statement_.get(), position, bytes.data(), bytes.size(), SQLITE_STATIC));
}

void Query::bind(int position, std::string_view text) {
  require(
      sqlite3_bind_text64(statement_.get(), position, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

bool Query::next() {
  const int status = sqlite3_step(statement_.get());
  if (status != SQLITE_ROW && status != SQLITE_DONE) require(status);
  return status == SQLITE_ROW;
}

int64_t Query::number(int column) const { return sqlite3_column_int64(statement_.get(), column); }

ByteView Query::bytes(int column) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement_.get(), column));
  if (!data && sqlite3_errcode(sqlite3_db_handle(statement_.get())) == SQLITE_NOMEM) throw std::bad_alloc();
  return data ? ByteView(data, sqlite3_column_bytes(statement_.get(), column)) : ByteView();
}

void Connection::Release::operator()(sqlite3* database) const noexcept { sqlite3_close(database); }
void Connection::Release::operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }

std::unique_ptr<sqlite3, Connection::Release> Connection::open(const JEXString& path, int flags,
                                                               const char* vfs) {
  sqlite3* opened = nullptr;
  const int status =
      sqlite3_open_v2(path.c_str(), &opened,
                      flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_EXRESCODE, vfs);
  std::unique_ptr<sqlite3, Release> database(opened);
  require(status);
  return database;
}

Connection::Connection() : database_(open(kInMemory, SQLITE_OPEN_READWRITE, FileGuard::systemVfsName())) {
  harden();
}

Connection::Connection(ByteView image) : Connection() {
  auto* copy = static_cast<uint8_t*>(sqlite3_malloc64(image.size()));
  if (!copy) throw std::bad_alloc();
  std::ranges::copy(image, copy);
  const auto size = static_cast<int64_t>(image.size());
  // SQLite owns the copy from here on, also when this fails.
  require(sqlite3_deserialize(database_.get(), "main", copy, size, size,
                              SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE));
  configure("main");
}

// A read-only connection cannot roll back what a killed writer left, so it is opened for writing where the
// file allows that, and forbidden to write anything else.
Connection::Connection(const JEXString& path, bool readOnly) : Connection(requireStoreFile(path), readOnly) {}

Connection::Connection(const StoreFile& file, bool readOnly) : guard_(std::make_unique<FileGuard>()) {
  admit(*guard_, file);
  database_ = open(file.path, kOpenFile, guard_->vfsName());
  if (!readOnly && sqlite3_db_readonly(database_.get(), "main") != 0) {
    throw JEXDBException(DbError::AccessDenied, "the file cannot be written");
  }
  harden();
  // EXTRA also syncs the folder once the journal is deleted, which is the moment of the commit. Attached
  // files need not say so: they change only together with this one, and such a commit always syncs the
  // folder.
  runScript(readOnly ? "PRAGMA query_only = ON" : "PRAGMA synchronous = EXTRA");
  configure("main");
}

Connection::~Connection() = default;

void Connection::harden() {
  sqlite3* database = database_.get();
  require(sqlite3_db_config(database, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
  for (const int feature :
       {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW}) {
    require(sqlite3_db_config(database, feature, 0, nullptr));
  }
  require(sqlite3_busy_handler(database, waitWhileBusy, &wait_));
  // Without spills, readers are shut out only while a transaction commits, however large it is.
  runScript("PRAGMA cell_size_check = ON; PRAGMA cache_spill = OFF; PRAGMA temp_store = MEMORY");
}

// The cache is small because whatever is read stays in memory as items.
void Connection::configure(const JEXString& schema) {
  for (const char* setting : {"secure_delete = ON", "cache_size = -512"}) {
    runScript("PRAGMA " + schema + "." + setting);
  }
}

void Connection::attach(const StoreFile& file, const JEXString& schema) {
  // An earlier call may have failed half-way. ATTACH opens with the flags of the main file.
  if (!sqlite3_db_filename(database_.get(), schema.c_str())) {
    admit(*guard_, file);
    run("ATTACH ? AS " + schema, std::string_view(file.path));
  }
  configure(schema);
}

sqlite3_stmt* Connection::prepared(const JEXString& sql) {
  auto& statement = statements_[sql];
  if (!statement) {
    sqlite3_stmt* made = nullptr;
    require(sqlite3_prepare_v3(database_.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &made, nullptr));
    statement.reset(made);
  }
  return statement.get();
}

void Connection::runScript(const JEXString& statements) {
  require(sqlite3_exec(database_.get(), statements.c_str(), nullptr, nullptr, nullptr));
}

bool Connection::inTransaction() const { return sqlite3_get_autocommit(database_.get()) == 0; }

// The folder is synced after the moment of the commit, which cannot be taken back: that is no failure.
void Connection::commit() {
  const int status = sqlite3_exec(database_.get(), "COMMIT", nullptr, nullptr, nullptr);
  if (status != SQLITE_IOERR_DIR_FSYNC) require(status);
}

void Connection::rollback() noexcept {
  if (inTransaction()) sqlite3_exec(database_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Connection::hasMoved() const {
  int moved = 0;
  sqlite3_file_control(database_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  return moved != 0;
}

// Where SQLite's database header keeps the write and read versions and the change counter.
constexpr size_t kHeaderStart = 28;
constexpr size_t kWriteVersion = 18;
constexpr size_t kReadVersion = 19;
constexpr uint8_t kRollbackJournal = 1;
constexpr size_t kChangeCounter = 24;

std::optional<uint32_t> Connection::changeCounter() const {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(database_.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return std::nullopt;
  }
  std::array<uint8_t, kHeaderStart> header{};
  if (file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0) != SQLITE_OK) {
    return std::nullopt;
  }
  if (header[kWriteVersion] != kRollbackJournal || header[kReadVersion] != kRollbackJournal)
    return std::nullopt;
  const auto counter = ByteCursor(ByteView(header).subspan(kChangeCounter)).takeNumber(sizeof(uint32_t));
  if (!counter) return std::nullopt;
  return static_cast<uint32_t>(*counter);
}

JEXBuffer Connection::image() const {
  sqlite3_int64 size = 0;
  const std::unique_ptr<uint8_t, void (*)(void*)> bytes(sqlite3_serialize(database_.get(), "main", &size, 0),
                                                        sqlite3_free);
  if (!bytes) throw std::bad_alloc();
  return JEXBuffer(ByteView(bytes.get(), size));
}

JEXString fullPath(const JEXString& name) {
  if (name.empty()) throw JEXDBException(DbError::Open, name);
  return requireStoreFile(name).path;
}

JEXBuffer readFileStart(const JEXString& path, size_t size) {
  const auto readOnce = [&] {
    FileGuard guard;
    admit(guard, StoreFile{path, std::nullopt});
    const auto database =
        Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, guard.vfsName());
    sqlite3_file* file = nullptr;
    require(sqlite3_file_control(database.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file));
    JEXBuffer start(size);
    const int outcome = file->pMethods->xRead(file, start.data(), static_cast<int>(size), 0);
    if (outcome != SQLITE_IOERR_SHORT_READ) require(outcome);
    return start;
  };
  // Another handle that rewrites a PKCS#12 file renames a new one over it, which may come between the walk
  // and SQLite's open: the guard then refuses the file as replaced, and the name is judged again. A refusal
  // for any other reason comes again each time, and changes nothing.
  constexpr int kWalks = 8;
  for (int walks = 1;; ++walks) {
    try {
      return readOnce();
    } catch (const JEXDBException& refusal) {
      if (refusal.getError() != DbError::AccessDenied || walks == kWalks) throw;
    }
  }
}

}  // namespace jex::sql
