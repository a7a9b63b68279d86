#pragma once

#include "jexlyr/store/table_store.h"
#include "jexlyr/token/pkcs11_manager.h"

namespace jex {

/// The items on a PKCS#11 token. It keeps the contract of every store, but for three things:
///
/// - Its keys are RSA, EC or DSA keys, and never come out again.
/// - A commit that is killed may leave an item half done. It loses no key.
/// - A change of the PIN is no part of a transaction, and one by another process goes unnoticed.
class JEXSlotDataStore final : public TableStore {
 public:
  /// Without a login, it shows only what is public.
  explicit JEXSlotDataStore(const JEXSlotManager& slot, bool readOnly = false);
  JEXSlotDataStore(const JEXPasswordEncryptor& password, const JEXSlotManager& slot, bool readOnly = false);
  JEXSlotDataStore(std::shared_ptr<pkcs11::Session> session, bool readOnly);
  ~JEXSlotDataStore() override;

  const char* getInstanceName() const override { return "JEXSlotDataStore"; }
  std::unique_ptr<JEXDataStore> duplicate() const override;

  // A wrong PIN is a JEXPKCS11Exception with StoreError::IncorrectPin.
  void login(const JEXPasswordEncryptor& password) override;
  void changePassword(const JEXPasswordEncryptor& oldPassword,
                      const JEXPasswordEncryptor& newPassword) override;

 private:
  struct State;

  void refresh(ItemKind kind) const override;
  void lock() override;
  void write(Changes changes) override;
  void unlock() noexcept override;
  KeyRef admitKey(const JEXStoreItem& item) override;

  void requireCurrentPin() const;
  void reload() const;

  std::shared_ptr<pkcs11::Session> session_;
  JEXBuffer pin_ = JEXBuffer::secret();
  std::unique_ptr<State> state_;
};

}  // namespace jex
