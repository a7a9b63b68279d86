#pragma once

#include <array>
#include <memory>

#include "jexlyr/store/data_store.h"

namespace jex {

/// Two stores as one. The first child answers first, takes new items and speaks for both in everything else;
/// an update, a deletion or a received certificate goes to the child that the item came from.
///
/// A transaction takes in the second child only once it changes that child. Each child then commits its own
/// share whole, but one may fail after the other has succeeded.
class JEXCompositeDataStore final : public JEXDataStore {
 public:
  /// Takes the stores over, and cannot fail: after a failed std::make_unique the caller still has both.
  JEXCompositeDataStore(std::unique_ptr<JEXDataStore>&& first,
                        std::unique_ptr<JEXDataStore>&& second) noexcept
      : children_{std::move(first), std::move(second)} {}

  JEXDataStore& get_child(size_t index) const { return *children_.at(index); }
  /// Hands a child back. All that can be done with the composite afterwards is to destroy it.
  std::unique_ptr<JEXDataStore> remove_dont_delete(size_t index) { return std::move(children_.at(index)); }

  const char* getInstanceName() const override { return "JEXCompositeDataStore"; }
  bool isReadOnly() const override { return first().isReadOnly(); }
  bool isStrong() const override { return first().isStrong(); }
  bool holdsUnreadableKey() const override {
    return first().holdsUnreadableKey() || second().holdsUnreadableKey();
  }
  std::unique_ptr<JEXDataStore> duplicate() const override;

  const JEXKRYAlgorithmFactory* getAlgorithmFactory() const override { return first().getAlgorithmFactory(); }
  void setAlgorithmFactory(std::shared_ptr<const JEXKRYAlgorithmFactory> factory) override {
    first().setAlgorithmFactory(std::move(factory));
  }

  using JEXDataStore::getItem;
  std::vector<JEXStoreItem> getItems(ItemKind kind, const ItemQuery& query) const override;
  std::optional<JEXStoreItem> getItem(ItemKind kind, const ItemQuery& query) const override;

  bool insertItem(const JEXStoreItem& item) override { return first().insertItem(item); }
  bool updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) override;
  bool deleteItem(const JEXStoreItem& stored) override;
  bool receiveCertificate(const JEXStoreItem& request, const JEXCertItem& certificate) override;

  void login(const JEXPasswordEncryptor& password) override { first().login(password); }
  void changePassword(const JEXPasswordEncryptor& oldPassword,
                      const JEXPasswordEncryptor& newPassword) override {
    first().changePassword(oldPassword, newPassword);
  }

  void beginTransaction() override;
  void commitTransaction() override;
  void rollbackTransaction() noexcept override;

 private:
  JEXDataStore& first() const { return *children_[0]; }
  JEXDataStore& second() const { return *children_[1]; }
  /// The child that holds the item, ready for a change.
  JEXDataStore& holderOf(const JEXStoreItem& stored);

  std::array<std::unique_ptr<JEXDataStore>, 2> children_;
  size_t depth_ = 0;        // Of the open transactions.
  size_t secondDepth_ = 0;  // How many of them, from the outermost, the second child has joined.
};

}  // namespace jex
