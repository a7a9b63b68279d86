#pragma once

#include <memory>
#include <optional>

#include "base/mutex.h"
#include "base/shared_ptr.h"
#include "jexlyr/store/connect_info.h"
#include "jexlyr/store/table_store.h"

namespace jex {

namespace pkcs12 {
struct Contents;
class Medium;
}  // namespace pkcs12

/// The store of a PKCS#12 file or string. Every commit writes the whole image anew.
///
/// Opening throws DbError::InvalidFileType for what is no PKCS#12, InvalidPassword, or Corruption. An image
/// that has no MAC and encrypts nothing has the empty password.
class JEXP12DataStoreImpl final : public TableStore {
 public:
  static constexpr int32_t kOrdinaryKind = 98;
  static constexpr int32_t kStrongKind = 99;

  /// Opens or creates the file, as its mode says.
  explicit JEXP12DataStoreImpl(const JEXDBConnectInfo::FILE& info);
  /// Opens the image in `data`, which every commit replaces. An empty string, unless read-only, receives a
  /// new image, normal or `strong`, at once. The factory may be null.
  JEXP12DataStoreImpl(const JEXPasswordEncryptor& password, const JEXSharedPtr<JEXString>& data,
                      bool readOnly, std::shared_ptr<const JEXKRYAlgorithmFactory> factory, bool strong);
  /// As duplicate().
  JEXP12DataStoreImpl(const JEXP12DataStoreImpl& other);
  ~JEXP12DataStoreImpl() override;

  const char* getInstanceName() const override { return "JEXP12DataStoreImpl"; }
  std::unique_ptr<JEXDataStore> duplicate() const override;

  int32_t getKindValue() const;
  bool isStrong() const override { return getKindValue() != kOrdinaryKind; }
  /// As last read or committed.
  const pkcs12::Contents& getContents() const { return *contents_; }
  /// Whether a key bag is malformed, and so gave no item.
  bool holdsUnreadableKey() const override;

  /// While the flag is clear, the store holds a Transaction open. Setting it commits that, or throws and
  /// takes its changes back.
  bool getAutoCommit() const { return !batch_; }
  void setAutoCommit(bool autoCommit);
  /// Writes what a cleared flag has held back.
  void commitCurrentVersion();

 private:
  void refresh(ItemKind kind) const override;
  void lock() override;
  void write(Changes changes) override;
  void unlock() noexcept override;

  void start(const JEXPasswordEncryptor& password, bool create, bool strong);
  void adopt(pkcs12::Contents contents) const;
  void loadIfChanged() const;

  std::unique_ptr<pkcs12::Medium> medium_;
  mutable std::shared_ptr<const pkcs12::Contents> contents_;
  std::optional<Transaction> batch_;  // Last: its rollback needs the others.
};

/// A JEXP12DataStoreImpl whose every operation runs under one mutex.
class JEXP12DataStore final : public JEXDataStore {
 public:
  /// Only the instance name tells this class: the duplicate-free view claims to be of its kind, too.
  static constexpr const char* kInstanceName = "JEXP12DataStore";

  explicit JEXP12DataStore(const JEXDBConnectInfo::FILE& info) : impl_(info) {}
  JEXP12DataStore(const JEXPasswordEncryptor& password, const JEXSharedPtr<JEXString>& data, bool readOnly,
                  std::shared_ptr<const JEXKRYAlgorithmFactory> factory = nullptr, bool strong = false)
      : impl_(password, data, readOnly, std::move(factory), strong) {}
  /// Around a duplicate of `impl`.
  explicit JEXP12DataStore(const JEXP12DataStoreImpl& impl) : impl_(impl) {}

  JEXP12DataStoreImpl& getImpl() { return impl_; }
  const JEXP12DataStoreImpl& getImpl() const { return impl_; }
  JEXMutex& getMutex() const { return mutex_; }

  const char* getInstanceName() const override { return kInstanceName; }
  bool isReadOnly() const override { return impl_.isReadOnly(); }
  bool isStrong() const override;
  bool holdsUnreadableKey() const override;
  std::unique_ptr<JEXDataStore> duplicate() const override;

  const JEXKRYAlgorithmFactory* getAlgorithmFactory() const override { return impl_.getAlgorithmFactory(); }
  void setAlgorithmFactory(std::shared_ptr<const JEXKRYAlgorithmFactory> factory) override {
    impl_.setAlgorithmFactory(std::move(factory));
  }

  std::vector<JEXStoreItem> getItems(ItemKind kind, const ItemQuery& query) const override;
  CertificateParts certificateParts(ItemKind kind) const override;

  bool insertItem(const JEXStoreItem& item) override;
  bool updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) override;
  bool deleteItem(const JEXStoreItem& stored) override;
  bool receiveCertificate(const JEXStoreItem& request, const JEXCertItem& certificate) override;

  void login(const JEXPasswordEncryptor& password) override;
  void changePassword(const JEXPasswordEncryptor& oldPassword,
                      const JEXPasswordEncryptor& newPassword) override;

  void beginTransaction() override;
  void commitTransaction() override;
  void rollbackTransaction() noexcept override;

 private:
  JEXP12DataStoreImpl impl_;
  mutable JEXMutex mutex_;
};

}  // namespace jex
