#include "jexlyr/store/kdb/key_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/path_walk.h"
#include "base/scope_exit.h"

namespace jex {
namespace {

constexpr ItemKind kCertificateKinds[] = {ItemKind::Cert, ItemKind::KeyCert};

bool isAmong(ItemKind kind, std::span<const ItemKind> kinds) {
  return std::ranges::find(kinds, kind) != kinds.end();
}

JEXString pathOf(const kdb::FileRole& role, const JEXString& keyFile) {
  return role.extension ? JEXUtility::GetDerivedFileName(keyFile, role.extension) : keyFile;
}

/// The folder that holds `path`, judged as the file writer judges the folder of a new file, so that what is
/// made and removed there is in the folder that was judged, whatever its name leads to meanwhile.
Walk folderOf(const JEXString& path) { return walkToFolderOf(path, LinkRule::Private); }

JEXString nameOf(const JEXString& path) { return path.substr(path.rfind('/') + 1); }

/// The file appears whole, with mode 0600, or not at all. Only the key file starts with a header.
void createFile(const kdb::FileRole& role, int folder, const JEXString& name, const kdb::Keys& keys,
                DbError failure) {
  sql::Connection memory;
  kdb::Tables tables(memory, role);
  tables.create();
  if (!role.extension) {
    kdb::Header header;
    const kdb::RowSum noRows{};
    tables.writeHeader(header, keys, &noRows);
  }
  const WriteResult result = writeNewFileIn(folder, name, memory.image());
  if (result == WriteResult::AlreadyExists) throw JEXDBException(DbError::AlreadyExists, name);
  if (result != WriteResult::Written) throw JEXDBException(failure, name);
  // Those of an earlier database of this name would be rolled back into the new one.
  JEXUtility::removeJournals(folder, name);
}

std::shared_ptr<const KeyVault> vaultFor(const kdb::Header& header, ByteView password) {
  return std::make_shared<const KeyVault>(PasswordKey(password, header.salt, header.iterations));
}

kdb::Header requireHeader(const kdb::Tables& tables) {
  auto header = tables.readHeader();
  if (!header) throw JEXDBException(DbError::Corruption, "the header is missing");
  return std::move(*header);
}

bool isKeyFile(const JEXString& name) {
  try {
    return isFileOf(kdb::kFileRoles[0], sql::readFileStart(sql::fullPath(name), kdb::kFileStartSize));
  } catch (const JEXDBException&) {
    return false;
  }
}

}  // namespace

bool JEXUtility::ownsCompanions(const JEXString& fileName) {
  const JEXString keyFile = GetDerivedFileName(fileName, ".kdb");
  return jex_access(keyFile) != 0 || isSameFile(keyFile, fileName);
}

bool JEXUtility::mayDisposeOfCompanions(const JEXString& fileName) {
  if (!ownsCompanions(fileName)) return false;
  if (isKeyFile(fileName)) return true;
  const JEXString base = GetDerivedFileName(fileName, "");
  return std::ranges::none_of(siblingSuffixes(base), [&](const JEXString& suffix) {
    return GetDerivedFileName(base + suffix, "") == base && isKeyFile(base + suffix);
  });
}

void JEXUtility::removeJournals(int folder, const JEXString& name) {
  unlinkat(folder, (name + "-journal").c_str(), 0);

  // A commit across files lists their journals in a file named "-mj" and nine hexadecimal digits.
  removeSiblingsIn(folder, name + "-mj", [](std::string_view suffix) {
    constexpr size_t kDigits = 9;
    return suffix.size() == kDigits && isHexString(suffix);
  });
}

std::shared_ptr<KeyDatabase> KeyDatabase::create(const JEXString& path, ByteView password, bool strong) {
  // Whatever has a companion's name is not ours to replace: it may hold another database's pending keys.
  if (!JEXUtility::ownsCompanions(path)) throw JEXDBException(DbError::AlreadyExists, path);
  // The three files lie in one folder.
  const Walk where = folderOf(path);
  if (where.end != Walk::End::Reached) throw JEXDBException(DbError::Create, path);
  const int folder = where.folder.get();
  for (const kdb::FileRole& role : kdb::kFileRoles) {
    const JEXString name = pathOf(role, path);
    struct stat existing {};
    if (fstatat(folder, nameOf(name).c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
      throw JEXDBException(DbError::AlreadyExists, name);
    if (role.extension && name == path)
      throw JEXDBException(DbError::Create, "the name is that of a companion");
  }

  const kdb::Keys keys(
      std::make_shared<const KeyVault>(password, strong ? kdb::kStrongIterations : kdb::kNormalIterations));
  std::array<JEXString, kdb::kFileRoles.size()> made;
  ScopeExit removeWhatWasMade([&] {
    for (const JEXString& name : made) {
      if (!name.empty()) unlinkat(folder, name.c_str(), 0);
    }
  });
  for (size_t i = 0; i < made.size(); ++i) {
    JEXString name = nameOf(pathOf(kdb::kFileRoles[i], path));
    createFile(kdb::kFileRoles[i], folder, name, keys, DbError::Create);
    made[i] = std::move(name);
  }
  auto database = std::make_shared<KeyDatabase>(Place{path, nullptr}, keys.vault(), false);
  removeWhatWasMade.dismiss();
  return database;
}

KeyDatabase::KeyDatabase(Place place, ByteView password, bool readOnly)
    : TableStore(readOnly), place_(std::move(place)) {
  connect();
  // The derivation is slow, so no lock is held meanwhile.
  const kdb::Header header = requireHeader(tables(keyFile()));
  keys_.emplace(vaultFor(header, password));
  setVault(keys_->vault());
  reading([] {});
}

KeyDatabase::KeyDatabase(Place place, VaultRef vault, bool readOnly)
    : TableStore(readOnly), place_(std::move(place)), keys_(std::in_place, std::move(vault)) {
  setVault(keys_->vault());
  reading([] {});
}

std::unique_ptr<JEXDataStore> KeyDatabase::duplicate() const {
  auto copy = std::make_shared<KeyDatabase>(place_, keys_->vault(), isReadOnly());
  copy->setAlgorithmFactory(sharedFactory());
  return std::make_unique<JEXDBDataStore>(JEXDBManager(std::move(copy)));
}

/// Makes the connection, and makes it anew when a duplicate has replaced the image.
void KeyDatabase::connect() const {
  const uint64_t version = place_.image ? place_.image->version() : 0;
  if (connection_ && version == imageVersion_) return;

  const JEXBuffer content =
      place_.image ? place_.image->read() : sql::readFileStart(place_.path, kdb::kFileStartSize);
  if (!isFileOf(keyFile().role, content)) throw JEXDBException(DbError::InvalidFileType);
  connection_ = place_.image ? std::make_unique<sql::Connection>(content)
                             : std::make_unique<sql::Connection>(place_.path, isReadOnly());
  imageVersion_ = version;
  forgetFiles();
}

void KeyDatabase::forgetFiles() const noexcept {
  for (File& file : files_) {
    file.version.reset();
    file.counter.reset();
  }
}

/// A rollback needs memory. Without that, only closing the connection gives the locks back.
void KeyDatabase::endTransaction() const noexcept {
  if (!connection_) return;
  connection_->rollback();
  if (!connection_->inTransaction()) return;
  connection_.reset();
  for (File& file : files_) file.attached = &file == &keyFile();
}

KeyDatabase::File& KeyDatabase::fileOf(ItemKind kind) const {
  return *std::ranges::find_if(files_, [&](const File& file) { return isAmong(kind, file.role.kinds); });
}

template <class Action>
void KeyDatabase::reading(Action action) const {
  if (isLocked()) return action();
  connect();
  connection_->run("BEGIN");
  const ScopeExit end([&] { endTransaction(); });
  checkKeyFile();
  action();
}

void KeyDatabase::checkKeyFile() const {
  File& file = keyFile();
  const int64_t version = tables(file).version();
  file.counter = connection_->changeCounter();
  if (file.version == version) return;

  kdb::Header header = requireHeader(tables(file));
  if (!keys_->haveSaltOf(header)) deriveKeys(header);
  if (!keys_->open(header)) throw JEXDBException(DbError::InvalidPassword);
  tables(file).authenticate(header, *keys_);

  foundByLabel_.clear();
  expiry_ = header.expiry;
  file.header = std::move(header);
  file.loaded = false;
  file.version = version;
}

/// Another has changed the password, perhaps to what it was, as is done to set a new expiry time.
void KeyDatabase::deriveKeys(const kdb::Header& header) const {
  if (header.salt == refusedSalt_) return;
  kdb::Keys keys(vaultFor(header, keys_->vault()->password()));
  if (!keys.open(header)) {
    refusedSalt_ = header.salt;
    return;
  }
  keys_ = std::move(keys);
  setVault(keys_->vault());
  forgetFiles();
}

/// False while the file is missing.
bool KeyDatabase::attach(File& file) const {
  if (file.attached || !hasCompanions_) return file.attached;
  const JEXString path = pathOf(file.role, place_.path);
  if (jex_access(path) != 0 && errno == ENOENT) return false;
  // Another user may have planted a companion, or a link to one, where we would add pending keys.
  const std::optional<StoreFile> kept = findFileKeptBy(path, place_.path);
  if (!kept) throw JEXDBException(DbError::AccessDenied, path);
  if (!isFileOf(file.role, sql::readFileStart(kept->path, kdb::kFileStartSize))) {
    throw JEXDBException(DbError::Corruption, path);
  }
  connection_->attach(*kept, file.role.schema);
  return file.attached = true;
}

void KeyDatabase::checkCompanion(File& file) const {
  if (!attach(file)) return;
  const int64_t version = tables(file).version();
  if (file.version == version) return;

  // One without items is as good as missing, whichever database it was made for.
  auto header = tables(file).readHeader();
  if (header && keys_->open(*header)) {
    tables(file).authenticate(*header, *keys_);
  } else if (tables(file).hasRows()) {
    throw JEXDBException(DbError::Corruption, "a companion file belongs to another database or password");
  } else {
    header.reset();
  }
  file.header = std::move(header);
  file.loaded = false;
  file.version = version;
}

/// Whether the loaded key file is unchanged, found without a transaction. The change counter needs no lock:
/// while it still shows what it showed under the last one, no commit has reached its end since. Where there
/// is none, a lone statement takes and gives back a lock of its own.
bool KeyDatabase::isCurrent(const File& file) const {
  if (isLocked() || &file != &keyFile() || !file.loaded) return false;
  connect();
  if (!file.version) return false;
  if (file.counter && !place_.image) return connection_->changeCounter() == file.counter;
  return tables(file).version() == file.version;
}

void KeyDatabase::refresh(ItemKind kind) const {
  File& file = fileOf(kind);
  if (file.pinned || isCurrent(file)) return;
  reading([&] {
    if (&file != &keyFile()) checkCompanion(file);
    if (file.loaded) return;
    file.sum = {};
    table().load(
        file.header ? tables(file).readAll(*file.header, *keys_, file.sum) : std::vector<JEXStoreItem>(),
        file.role.kinds);
    if (file.header) table().skipRecordIdsBelow(file.header->nextRecordId);
    file.loaded = true;
  });
  file.pinned = isLocked();
}

/// A program that only wants its own key should not pay for reading every other, nor lose it to damage
/// elsewhere. Null says nothing: only the whole file can show that no row was hidden.
const JEXStoreItem* KeyDatabase::findWithoutLoading(std::string_view label) const {
  reading([&] {
    if (foundByLabel_.contains(label)) return;
    for (JEXStoreItem& item : tables(keyFile()).readByLabel(label, *keys_)) {
      if (isAmong(item.kind(), kCertificateKinds)) foundByLabel_.emplace(label, std::move(item));
    }
  });
  const auto found = foundByLabel_.find(label);
  return found == foundByLabel_.end() ? nullptr : &found->second;
}

std::vector<JEXStoreItem> KeyDatabase::getItems(ItemKind kind, const ItemQuery& query) const {
  if (!keyFile().loaded && query.index == ItemQuery::Index::Label && isAmong(kind, kCertificateKinds)) {
    if (const JEXStoreItem* item = findWithoutLoading(asText(query.key))) {
      return item->kind() == kind ? std::vector{*item} : std::vector<JEXStoreItem>();
    }
  }
  return TableStore::getItems(kind, query);
}

std::vector<JEXStoreItem> KeyDatabase::certificates() const {
  refresh(ItemKind::Cert);
  return table().items(kCertificateKinds);
}

bool KeyDatabase::insertItem(const JEXStoreItem& item) {
  if (!hasCompanions_ && !isReadOnly() && &fileOf(item.kind()) != &keyFile()) {
    throw JEXDBException(item.is<JEXCrlItem>() ? DbError::NoCrlTable : DbError::NoRequestTable,
                         "a key file without its companions holds certificates and keys only");
  }
  return TableStore::insertItem(item);
}

int64_t KeyDatabase::expiry() const {
  reading([] {});
  return expiry_;
}

void KeyDatabase::setExpiry(int64_t time) {
  if (isReadOnly()) throw JEXDBException(DbError::AccessDenied, "the database is read-only");
  Transaction transaction(*this);
  onRollback([this, previous = expiry_] { expiry_ = previous; });
  expiry_ = time;
  transaction.commit();
}

void KeyDatabase::lock() {
  if (place_.image) place_.image->lock();
  ScopeExit release([&] { unlock(); });
  connect();
  // The names of the companions may be another database's by now.
  if (connection_->hasMoved()) throw JEXDBException(DbError::Write, "the file was removed or replaced");
  // BEGIN IMMEDIATE would lock the companions too, and so make every commit a slow one across files.
  connection_->run("BEGIN");
  connection_->run("DELETE FROM main.header WHERE 0");
  checkKeyFile();
  release.dismiss();
}

void KeyDatabase::unlock() noexcept {
  endTransaction();
  for (File& file : files_) file.pinned = false;
  if (place_.image) place_.image->unlock();
}

void KeyDatabase::writeFileOf(File& file, Changes changes, const kdb::Keys& keys) {
  const auto isHere = [&](const ItemTable::Change& change) {
    return isAmong((change.after ? change.after : change.before)->kind(), file.role.kinds);
  };
  const bool newPassword = keys.vault() != keys_->vault();
  const bool newExpiry = &file == &keyFile() && file.header->expiry != expiry_;
  if (std::ranges::none_of(changes, isHere) && !newExpiry && !(newPassword && file.header)) return;

  if (!file.attached) {
    const JEXString path = pathOf(file.role, place_.path);
    const Walk where = folderOf(path);
    if (where.end != Walk::End::Reached) throw JEXDBException(DbError::Write, path);
    createFile(file.role, where.folder.get(), nameOf(path), keys, DbError::Write);
    attach(file);
  }
  kdb::Tables rows = tables(file);
  if (newPassword) {
    rows.eraseAll(file.sum);
    for (const JEXStoreItem& item : table().items(file.role.kinds)) rows.insert(item, keys, file.sum);
  } else {
    for (const ItemTable::Change& change : changes) {
      if (!isHere(change)) continue;
      if (change.before) rows.erase(*change.before, keys, file.sum);
      if (change.after) rows.insert(*change.after, keys, file.sum);
    }
  }

  kdb::Header& header = file.header ? *file.header : file.header.emplace();
  if (newExpiry) header.expiry = expiry_;
  header.nextRecordId = std::max(header.nextRecordId, table().nextRecordId());
  rows.writeHeader(header, keys, file.loaded ? &file.sum : nullptr);
}

void KeyDatabase::write(Changes changes) {
  // What we know of the files runs ahead of them here.
  ScopeExit readAgain([&] {
    forgetFiles();
    if (place_.image) imageVersion_ = 0;
  });
  if (!connection_->inTransaction()) throw JEXDBException(DbError::Write, "an earlier failure lost the lock");

  kdb::Keys keys = vault() == keys_->vault() ? *keys_ : kdb::Keys(vault());
  for (File& file : files_) writeFileOf(file, changes, keys);
  connection_->commit();
  if (place_.image) imageVersion_ = place_.image->replace(connection_->image());
  keys_ = std::move(keys);
  readAgain.dismiss();
}

}  // namespace jex
