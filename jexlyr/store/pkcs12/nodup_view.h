#pragma once

#include <memory>

#include "base/shared_ptr.h"
#include "jexlyr/store/data_store.h"

namespace jex {

/// A read-only PKCS#12 store as it was when it was opened, with every certificate once. Certificates are
/// listed in the order in which they were paired with their keys, and those whose key was stored in the clear
/// come before the others. The view answers the walks over certificates, with and without a key, and their
/// look-up by label; everything else is the wrapped store's.
class JEXDataStore_nodupCerts final : public JEXDataStore {
 public:
  static constexpr const char* kInstanceName = "JEXDataStore_nodupCerts";

  class CertIterator;
  class KeyCertIterator;

  /// `store` is a read-only JEXP12DataStore, or this throws GeneralError::InvalidArgument. The keys of
  /// requests, and those without a certificate, must decrypt.
  explicit JEXDataStore_nodupCerts(const JEXSharedPtr<JEXDataStore>& store);

  const JEXSharedPtr<JEXDataStore>& getWrappedStore() const { return store_; }

  const char* getInstanceName() const override { return kInstanceName; }
  /// True for "JEXP12DataStore" alone.
  bool isKindOf(std::string_view name) const override { return store_->isKindOf(name); }
  bool isReadOnly() const override { return store_->isReadOnly(); }
  bool isStrong() const override { return store_->isStrong(); }
  bool holdsUnreadableKey() const override { return store_->holdsUnreadableKey(); }
  std::unique_ptr<JEXDataStore> duplicate() const override;

  const JEXKRYAlgorithmFactory* getAlgorithmFactory() const override { return store_->getAlgorithmFactory(); }
  void setAlgorithmFactory(std::shared_ptr<const JEXKRYAlgorithmFactory> factory) override {
    store_->setAlgorithmFactory(std::move(factory));
  }

  using JEXDataStore::getItem;
  std::optional<JEXStoreItem> getItem(ItemKind kind, const ItemQuery& query) const override;
  std::vector<JEXStoreItem> getItems(ItemKind kind, const ItemQuery& query) const override {
    return store_->getItems(kind, query);
  }
  std::unique_ptr<Iterator> getIterator(ItemKind kind) const override;
  const JEXStoreItem* getNextItem(ItemKind kind, Iterator& iterator) const override;

  bool insertItem(const JEXStoreItem& item) override { return store_->insertItem(item); }
  bool updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) override {
    return store_->updateItem(stored, changed);
  }
  bool deleteItem(const JEXStoreItem& stored) override { return store_->deleteItem(stored); }
  bool receiveCertificate(const JEXStoreItem& request, const JEXCertItem& certificate) override {
    return store_->receiveCertificate(request, certificate);
  }

  void login(const JEXPasswordEncryptor& password) override { store_->login(password); }
  void changePassword(const JEXPasswordEncryptor& oldPassword,
                      const JEXPasswordEncryptor& newPassword) override {
    store_->changePassword(oldPassword, newPassword);
  }

  void beginTransaction() override { store_->beginTransaction(); }
  void commitTransaction() override { store_->commitTransaction(); }
  void rollbackTransaction() noexcept override { store_.get()->rollbackTransaction(); }

 private:
  struct Lists;

  JEXSharedPtr<JEXDataStore> store_;
  std::shared_ptr<const Lists> lists_;
};

}  // namespace jex
