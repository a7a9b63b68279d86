// The registry of open databases. Operations reach an entry through OpenDatabase (open_database.h).
#pragma once

#include <map>
#include <memory>

#include "base/mutex.h"
#include "base/shared_ptr.h"
#include "jexkm/types.h"
#include "jexlyr/store/data_store.h"

namespace jex {

class JEXDBManager;
class OZMVALManager;

enum class EntryType : int32_t { None = -1, KeyDatabase = 1, Token = 2, OtherStore = 5 };

/// One open database. It lives while the registry, a running operation or its primary holds it.
class JEXKM_DBEntry {
 public:
  explicit JEXKM_DBEntry(int64_t expireTime);
  ~JEXKM_DBEntry();

  /// The handle of the database's chain validator.
  void* valHandle() { return this; }

  void set_jexDataStore(std::unique_ptr<JEXDataStore> store);
  void set_keyDb(std::unique_ptr<JEXDBManager> manager);
  void set_ozmVALMgr(std::unique_ptr<OZMVALManager> setUp);

  /// Puts the items of `other` behind this database's own. The caller holds the locks of both. A failure
  /// leaves both as they were.
  int SetSecondaryKeyDb(const JEXSharedPtr<JEXKM_DBEntry>& other);
  /// The caller holds this entry's lock.
  int UnsetSecondaryKeyDb();

  /// Marks the handle as closed and lets go of the secondary, without waiting for a running operation. Were
  /// that left to the destructor, databases attached to each other would keep each other alive.
  void retire() noexcept;

  // Fixed at registration.
  EntryType dbType = EntryType::None;
  JEXKM_DB_HANDLE handle = 0;
  int64_t passwordExpireTime;
  /// The image of an in-memory database; empty for every other kind. It outlives the store that works on it.
  JEXSharedPtr<JEXString> text;

  /// Makes the calls on this handle take turns, and guards the four members below.
  JEXMutex mutex;
  std::unique_ptr<JEXDataStore> jexDataStore;
  std::unique_ptr<JEXDBManager> keyDb;       ///< Of a KeyDatabase only.
  std::unique_ptr<OZMVALManager> ozmVALMgr;  ///< The cached validation set-up, if any.
  int32_t lastValidationResult = 0;

 private:
  using Link = std::unique_ptr<JEXSharedPtr<JEXKM_DBEntry>>;

  /// Makes `link` the secondary, and answers the former one.
  Link relink(Link link) noexcept;

  // The links of all entries are guarded by one lock of their own.
  JEXKM_DB_HANDLE primaryHandle_ = 0;
  Link secondary_;
  bool retired_ = false;
};

class DB_List {
 public:
  using Item = JEXSharedPtr<JEXKM_DBEntry>;

  DB_List() { Init(); }
  ~DB_List();

  void Init();
  void Final();

  /// Gives the entry its handle.
  void addDBEntry(const Item& entry);
  /// Empty when there is none.
  Item getDBEntry(JEXKM_DB_HANDLE handle) const;
  Item getDBEntry(const void* valHandle) const;
  /// Ignores a handle that is not registered.
  void deleteDBEntry(JEXKM_DB_HANDLE handle);

  /// The first free value from the low 32 bits of `identity` on; never 0.
  JEXKM_DB_HANDLE makeDbHandle(uintptr_t identity) const;

 private:
  void closeAll();

  /// Never held while an entry is destroyed, so that closing one database does not stall the others.
  mutable JEXMutex mutex_;
  std::map<JEXKM_DB_HANDLE, Item> entries_;
};

// The process's registry.

int DBList_Check();
void DBList_Final();

/// Registers a store and writes its handle, or 0 when it throws.
int DBList_add(EntryType type, std::unique_ptr<JEXDataStore> store, JEXKM_DB_HANDLE* handle,
               const JEXSharedPtr<JEXString>& text = {});
/// The same for a key database with its record manager.
int DBList_add(EntryType type, int64_t passwordExpireTime, std::unique_ptr<JEXDBManager> manager,
               std::unique_ptr<JEXDataStore> store, JEXKM_DB_HANDLE* handle,
               const JEXSharedPtr<JEXString>& text = {});

DB_List::Item DBList_getDBEntry(JEXKM_DB_HANDLE handle);
DB_List::Item DBList_getDBEntryByValHandle(const void* valHandle);
void DBList_deleteDBEntry(JEXKM_DB_HANDLE handle);

int DBList_SetSecondaryKeyDb(JEXKM_DB_HANDLE primary, JEXKM_DB_HANDLE secondary);
int DBList_UnsetSecondaryKeyDb(JEXKM_DB_HANDLE primary);

}  // namespace jex
