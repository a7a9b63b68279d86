#include "registry/jexkmdb.h"

#include <limits>
#include <new>

#include "jexkm/keydb.h"
#include "jexlyr/store/composite_store.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "registry/open_database.h"
#include "registry/ozmval.h"
#include "runtime/frame.h"
#include "runtime/load_order.h"

namespace jex {
namespace {

/// Guards the links between all entries. No other lock is taken while it is held.
constinit std::mutex linksMutex;

[[gnu::init_priority(LoadOrder::kRegistry)]] const JEXSharedPtr<DB_List> registry = makeShared<DB_List>();

int addEntry(EntryType type, int64_t passwordExpireTime, std::unique_ptr<JEXDBManager> manager,
             std::unique_ptr<JEXDataStore> store, JEXKM_DB_HANDLE* handle,
             const JEXSharedPtr<JEXString>& text) {
  if (!handle) return JEXKM_ERR_NULL_PARAMETER;
  *handle = 0;

  const auto entry = makeShared<JEXKM_DBEntry>(passwordExpireTime);
  entry->dbType = type;
  entry->set_keyDb(std::move(manager));
  entry->set_jexDataStore(std::move(store));
  entry->text = text;
  registry->addDBEntry(entry);
  *handle = entry->handle;
  return JEXKM_OK;
}

}  // namespace

JEXKM_DBEntry::JEXKM_DBEntry(int64_t expireTime) : passwordExpireTime(expireTime) {}

JEXKM_DBEntry::~JEXKM_DBEntry() = default;

void JEXKM_DBEntry::set_jexDataStore(std::unique_ptr<JEXDataStore> store) { jexDataStore = std::move(store); }

void JEXKM_DBEntry::set_keyDb(std::unique_ptr<JEXDBManager> manager) { keyDb = std::move(manager); }

void JEXKM_DBEntry::set_ozmVALMgr(std::unique_ptr<OZMVALManager> setUp) { ozmVALMgr = std::move(setUp); }

int JEXKM_DBEntry::SetSecondaryKeyDb(const JEXSharedPtr<JEXKM_DBEntry>& other) {
  return engineEntry("JEXKM_DBEntry::SetSecondaryKeyDb", [&] {
    if (other.get() == this) return JEXKM_ERR_INVALID_DB_HANDLE;
    // The answer holds until the link is made: another primary would need the secondary's lock to claim it.
    if (const std::scoped_lock lock(linksMutex);
        other->primaryHandle_ != 0 && other->primaryHandle_ != handle) {
      return JEXKM_ERR_SECONDARY_KEYDB_TO_OTHER;
    }

    auto link = std::make_unique<DB_List::Item>(other);
    auto duplicate = other->jexDataStore->duplicate();
    // Once its memory is there the composite cannot fail, so the store is moved only into a finished one.
    jexDataStore = std::make_unique<JEXCompositeDataStore>(std::move(jexDataStore), std::move(duplicate));
    relink(std::move(link));
    return JEXKM_OK;
  });
}

int JEXKM_DBEntry::UnsetSecondaryKeyDb() {
  const JEXTraceScope scope("JEXKM_DBEntry::UnsetSecondaryKeyDb");
  const Link former = relink(nullptr);
  if (!former) return JEXKM_ERR_NO_SECONDARY_KEYDB;

  if (!jexDataStore->isKindOf("JEXCompositeDataStore")) {
    throw JEXException(GeneralError::InvalidArgument, "Invalid argument: JEXCompositeDataStore expected.");
  }
  set_jexDataStore(static_cast<JEXCompositeDataStore&>(*jexDataStore).remove_dont_delete(0));
  return JEXKM_OK;
}

void JEXKM_DBEntry::retire() noexcept {
  {
    const std::scoped_lock lock(linksMutex);
    retired_ = true;
  }
  relink(nullptr);
}

JEXKM_DBEntry::Link JEXKM_DBEntry::relink(Link link) noexcept {
  const std::scoped_lock lock(linksMutex);
  if (retired_ && link) return link;  // The handle was closed during the attach.

  if (secondary_) secondary_->get()->primaryHandle_ = 0;
  secondary_.swap(link);
  if (secondary_) secondary_->get()->primaryHandle_ = handle;
  return link;
}

DB_List::~DB_List() {
  const JEXTraceScope scope("DB_List::~DB_List");
  if (!entries_.empty()) traceDetail("leaked file handles:", entries_.size());
  closeAll();
}

void DB_List::Init() {
  const JEXTraceScope scope("DB_List::Init");
  if (const std::scoped_lock lock(mutex_); !entries_.empty()) {
    traceDetail("dbList has entries:", entries_.size());
  }
  closeAll();
}

void DB_List::Final() {
  const JEXTraceScope scope("DB_List::Final");
  closeAll();
}

void DB_List::closeAll() {
  decltype(entries_) closed;
  {
    const std::scoped_lock lock(mutex_);
    closed.swap(entries_);
  }
  for (const auto& [handle, entry] : closed) entry->retire();
}

JEXKM_DB_HANDLE DB_List::makeDbHandle(uintptr_t identity) const {
  const JEXTraceScope scope("DB_List::makeDbHandle");
  const std::scoped_lock lock(mutex_);
  const auto start = std::max<JEXKM_DB_HANDLE>(static_cast<JEXKM_DB_HANDLE>(identity), 1);
  JEXKM_DB_HANDLE candidate = start;
  do {
    if (!entries_.contains(candidate)) return candidate;
    traceDetail("handle collision");
    candidate = candidate == std::numeric_limits<JEXKM_DB_HANDLE>::max() ? 1 : candidate + 1;
  } while (candidate != start);

  traceDetail("handles exhausted");
  throw std::bad_alloc();
}

void DB_List::addDBEntry(const Item& entry) {
  const JEXTraceScope scope("DB_List::addDBEntry");
  const std::scoped_lock lock(mutex_);
  entry->handle = makeDbHandle(reinterpret_cast<uintptr_t>(entry.get()));
  entries_.emplace(entry->handle, entry);
}

DB_List::Item DB_List::getDBEntry(JEXKM_DB_HANDLE handle) const {
  const JEXTraceScope scope("DB_List::getDBEntry");
  const std::scoped_lock lock(mutex_);
  const auto found = entries_.find(handle);
  return found == entries_.end() ? Item() : found->second;
}

DB_List::Item DB_List::getDBEntry(const void* valHandle) const {
  const JEXTraceScope scope("DB_List::getDBEntry(JEXKM_CERTVAL_HANDLE)");
  const std::scoped_lock lock(mutex_);
  for (const auto& [handle, entry] : entries_) {
    if (entry->valHandle() == valHandle) return entry;
  }
  return {};
}

void DB_List::deleteDBEntry(JEXKM_DB_HANDLE handle) {
  const JEXTraceScope scope("DB_List::deleteDBEntry");
  std::unique_lock lock(mutex_);
  const auto closed = entries_.extract(handle);
  lock.unlock();
  if (closed) closed.mapped()->retire();
}

int DBList_Check() { return JEXKM_OK; }

void DBList_Final() { registry->Final(); }

int DBList_add(EntryType type, std::unique_ptr<JEXDataStore> store, JEXKM_DB_HANDLE* handle,
               const JEXSharedPtr<JEXString>& text) {
  const JEXTraceScope scope("DBList_add");
  return addEntry(type, 0, nullptr, std::move(store), handle, text);
}

int DBList_add(EntryType type, int64_t passwordExpireTime, std::unique_ptr<JEXDBManager> manager,
               std::unique_ptr<JEXDataStore> store, JEXKM_DB_HANDLE* handle,
               const JEXSharedPtr<JEXString>& text) {
  const JEXTraceScope scope("DBList_add(JEXDBManager)");
  return addEntry(type, passwordExpireTime, std::move(manager), std::move(store), handle, text);
}

DB_List::Item DBList_getDBEntry(JEXKM_DB_HANDLE handle) { return registry->getDBEntry(handle); }

DB_List::Item DBList_getDBEntryByValHandle(const void* valHandle) { return registry->getDBEntry(valHandle); }

void DBList_deleteDBEntry(JEXKM_DB_HANDLE handle) { registry->deleteDBEntry(handle); }

int DBList_SetSecondaryKeyDb(JEXKM_DB_HANDLE primary, JEXKM_DB_HANDLE secondary) {
  return engineEntry("DBList_SetSecondaryKeyDb", [&] {
    const OpenDatabasePair both(primary, secondary);
    return both.first().entry().SetSecondaryKeyDb(both.second().item());
  });
}

int DBList_UnsetSecondaryKeyDb(JEXKM_DB_HANDLE primary) {
  return engineEntry("DBList_UnsetSecondaryKeyDb",
                     [&] { return OpenDatabase(primary).entry().UnsetSecondaryKeyDb(); });
}

}  // namespace jex

using namespace jex;

int JEXKM_SetSecondaryKeyDb(JEXKM_DB_HANDLE primaryKeyDbHandle, JEXKM_DB_HANDLE secondaryKeyDbHandle) {
  return exportEntry("JEXKM_SetSecondaryKeyDb", [&] {
    traceValue("primaryKeyDbHandle", primaryKeyDbHandle);
    traceValue("secondaryKeyDbHandle", secondaryKeyDbHandle);
    return DBList_SetSecondaryKeyDb(primaryKeyDbHandle, secondaryKeyDbHandle);
  });
}

int JEXKM_UnsetSecondaryKeyDb(JEXKM_DB_HANDLE primaryKeyDbHandle) {
  return exportEntry("JEXKM_UnsetSecondaryKeyDb", [&] {
    traceValue("primaryKeyDbHandle", primaryKeyDbHandle);
    return DBList_UnsetSecondaryKeyDb(primaryKeyDbHandle);
  });
}
