// The LYR key database, as the library sees it: as records through its manager, and as items through its
// store.
#pragma once

#include <memory>

#include "jexlyr/store/connect_info.h"
#include "jexlyr/store/data_store.h"

namespace jex {

struct JEXASNCRLRecord;
struct JEXASNKeyPairRecord;
struct JEXASNKeyRecord;
class KeyDatabase;

/// A connection to a LYR key database. Copies and duplicates, and the stores made over them, share the
/// connection and its transactions, so one thread at a time uses them all.
///
/// A key record is a certificate with or without its key, a key-pair record a pending request. The keys in
/// records are encrypted under the database's password. The rules and failures are those of JEXDataStore.
class JEXDBManager {
 public:
  enum class Kind { Normal = 5, Strong = 6 };
  using Iterator = JEXDataStore::Iterator;

  static std::unique_ptr<JEXDBManager> connectDB(const JEXDBConnectInfo::FILE& info);
  explicit JEXDBManager(std::shared_ptr<KeyDatabase> database) : database_(std::move(database)) {}
  std::unique_ptr<JEXDBManager> duplicate() const { return std::make_unique<JEXDBManager>(*this); }

  /// The same database as items.
  JEXDataStore& store() const;

  Kind getDatabaseKind() const;

  /// Seconds since 1970; 0 or less means never.
  int64_t getPasswordExpireTime() const;
  bool isPasswordExpired() const;
  /// Inside a transaction of the store, it commits together with a change of the password.
  void setPasswordExpireTime(int64_t time);

  // Walks in the order of insertion. Records are null at the end, iterators never.
  std::unique_ptr<Iterator> getKeyRecordIterator() const;
  std::unique_ptr<Iterator> getKeyPairRecordIterator() const;
  std::unique_ptr<Iterator> getCRLRecordIterator() const;
  std::unique_ptr<JEXASNKeyRecord> getNextKeyRecord(Iterator& iterator) const;
  std::unique_ptr<JEXASNKeyPairRecord> getNextKeyPairRecord(Iterator& iterator) const;
  std::unique_ptr<JEXASNCRLRecord> getNextCRLRecord(Iterator& iterator) const;

  // Null when there is none.
  std::unique_ptr<JEXASNKeyRecord> findKeyRecord(const ItemQuery& query) const;
  std::unique_ptr<JEXASNKeyPairRecord> findKeyPairRecord(const ItemQuery& query) const;

  // A record's id is not read. On a read-only connection these throw DbError::InsertRefused.
  void insertKeyRecord(const JEXASNKeyRecord& record);
  void insertKeyPairRecord(const JEXASNKeyPairRecord& record);
  void insertCRLRecord(const JEXASNCRLRecord& record);

  /// Replaces the key record of the same label and type; DbError::UpdateRefused when that cannot be done.
  void updateKeyRecord(const JEXASNKeyRecord& record);

 private:
  std::shared_ptr<KeyDatabase> database_;
};

class JEXDBDataStore final : public JEXDataStore {
 public:
  static constexpr const char* kInstanceName = "JEXDBDataStore";

  explicit JEXDBDataStore(JEXDBManager manager) : manager_(std::move(manager)) {}

  JEXDBManager* getDBManager() { return &manager_; }
  const JEXDBManager* getDBManager() const { return &manager_; }

  const char* getInstanceName() const override { return kInstanceName; }
  bool isReadOnly() const override { return store().isReadOnly(); }
  bool isStrong() const override { return manager_.getDatabaseKind() == JEXDBManager::Kind::Strong; }
  bool holdsUnreadableKey() const override { return store().holdsUnreadableKey(); }
  /// With a connection of its own.
  std::unique_ptr<JEXDataStore> duplicate() const override { return store().duplicate(); }

  const JEXKRYAlgorithmFactory* getAlgorithmFactory() const override { return store().getAlgorithmFactory(); }
  void setAlgorithmFactory(std::shared_ptr<const JEXKRYAlgorithmFactory> factory) override {
    store().setAlgorithmFactory(std::move(factory));
  }

  std::vector<JEXStoreItem> getItems(ItemKind kind, const ItemQuery& query) const override {
    return store().getItems(kind, query);
  }
  CertificateParts certificateParts(ItemKind kind) const override { return store().certificateParts(kind); }
  bool insertItem(const JEXStoreItem& item) override { return store().insertItem(item); }
  bool updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) override {
    return store().updateItem(stored, changed);
  }
  bool deleteItem(const JEXStoreItem& stored) override { return store().deleteItem(stored); }
  void changePassword(const JEXPasswordEncryptor& oldPassword,
                      const JEXPasswordEncryptor& newPassword) override {
    store().changePassword(oldPassword, newPassword);
  }

  void beginTransaction() override { store().beginTransaction(); }
  void commitTransaction() override { store().commitTransaction(); }
  void rollbackTransaction() noexcept override { store().rollbackTransaction(); }

 private:
  JEXDataStore& store() const { return manager_.store(); }

  JEXDBManager manager_;
};

namespace JEXUtility {

/// False when the companions that the name derives are another's: "a.p12" and "a.bak" have none while "a.kdb"
/// exists.
bool ownsCompanions(const JEXString& fileName);

/// Stricter, for who would remove or overwrite them: what is no key database also yields to one of any
/// extension, as "a.p12" to "a.db".
bool mayDisposeOfCompanions(const JEXString& fileName);

/// Removes the journals that a killed writer may have left beside one file of a key database (".kdb", ".rdb"
/// or ".crl"), `name` in a folder that a walk judged and opened. Only for a file that is gone or new: one
/// that stays needs its journal to recover.
void removeJournals(int folder, const JEXString& name);

}  // namespace JEXUtility
}  // namespace jex
