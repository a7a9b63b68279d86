#pragma once

#include <functional>
#include <span>
#include <vector>

#include "jexlyr/store/data_store.h"
#include "jexlyr/store/item_table.h"
#include "jexlyr/store/key_vault.h"

namespace jex {

/// The contract of JEXDataStore, written once. Every read is answered from a table in memory, and every
/// change is checked against it and made there first; a subclass only moves items between the table and its
/// medium.
///
/// The outermost transaction, which a lone change makes for itself, runs lock(), refresh() as needed, write()
/// unless it changed nothing or was given up, and unlock().
class TableStore : public JEXDataStore {
 public:
  bool isReadOnly() const override { return readOnly_; }
  std::vector<JEXStoreItem> getItems(ItemKind kind, const ItemQuery& query) const override;
  CertificateParts certificateParts(ItemKind kind) const override;

  bool insertItem(const JEXStoreItem& item) override;
  bool updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) override;
  bool deleteItem(const JEXStoreItem& stored) override;

  /// Puts every key into a new vault, with a new salt. DbError::AccessDenied for a read-only store.
  void changePassword(const JEXPasswordEncryptor& oldPassword,
                      const JEXPasswordEncryptor& newPassword) override;

  void beginTransaction() override;
  void commitTransaction() override;
  void rollbackTransaction() noexcept override;

 protected:
  using Changes = std::span<const ItemTable::Change>;

  explicit TableStore(bool readOnly) : readOnly_(readOnly) {}

  /// Brings the table's items of this kind up to date, with ItemTable::load(). It precedes every use of them,
  /// so it must be cheap when nothing changed. While isLocked(), it must not load a kind for a second time.
  virtual void refresh(ItemKind kind) const = 0;
  /// Keeps other writers out, or throws DbError::Busy, and takes notice of what they wrote.
  virtual void lock() = 0;
  /// Makes the table, which has the changes already, and vault() durable; or throws and leaves the medium as
  /// it was.
  virtual void write(Changes changes) = 0;
  virtual void unlock() noexcept = 0;

  /// An incoming key as the store will hold it. Unless overridden, vault() encrypts it.
  virtual KeyRef admitKey(const JEXStoreItem& item);

  /// A cache, which reads fill.
  ItemTable& table() const { return table_; }
  /// True from the return of lock() until unlock().
  bool isLocked() const { return !levels_.empty(); }

  /// Set before any key is loaded or admitted, also by a refresh that finds a new salt. In write(), it is the
  /// new one if the password was changed.
  const VaultRef& vault() const { return vault_; }
  void setVault(VaultRef vault) const { vault_ = std::move(vault); }

  /// Makes a change outside the table part of the running transaction. Call it first; `undo` must not throw.
  void onRollback(std::function<void()> undo) { undos_.push_back(std::move(undo)); }

 private:
  /// Where a transaction began.
  struct Level {
    size_t changes;
    size_t undos;
  };

  /// Runs `action` in a transaction, if the store is writable, and answers its result.
  template <class Action>
  bool change(Action action);
  /// `item` as it may enter the table in the place of `replaced`, which may be null.
  JEXStoreItem admit(const JEXStoreItem& item, const JEXStoreItem* replaced);
  void refuseTakenLabel(const JEXStoreItem& item) const;
  void refuseDuplicate(const JEXStoreItem& item, const JEXStoreItem* replaced) const;
  const JEXStoreItem* locate(const JEXStoreItem& stored) const;

  bool readOnly_;
  mutable ItemTable table_;
  mutable VaultRef vault_;
  std::vector<Level> levels_;
  std::vector<std::function<void()>> undos_;
};

}  // namespace jex
