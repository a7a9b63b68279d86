#include "jexlyr/store/key_vault.h"

#include "jexlyr/crypto/key.h"

namespace jex {

class KeyVault::Key final : public StoredKey {
 public:
  Key(VaultRef vault, ByteView encrypted, std::optional<JEXKRYKey> clear = std::nullopt)
      : vault_(std::move(vault)), encrypted_(encrypted), clear_(std::move(clear)) {}

  JEXKRYKey privateKey() const override {
    const std::scoped_lock lock(mutex_);
    if (!clear_) clear_ = JEXKRYKey::fromPrivateKeyInfo(vault_->decrypt(encrypted_, nullptr));
    return *clear_;
  }

  ByteView encryptedKeyInfo() const override { return encrypted_; }

 private:
  VaultRef vault_;
  JEXBuffer encrypted_;
  mutable std::mutex mutex_;
  mutable std::optional<JEXKRYKey> clear_;
};

KeyVault::KeyVault(PasswordKey key) : KeyVault(key.password(), key.iterations()) { key_ = std::move(key); }

KeyVault::KeyVault(ByteView password, uint64_t iterations)
    : password_(JEXBuffer::secret(password)), iterations_(iterations) {}

const PasswordKey& KeyVault::passwordKey() const {
  const std::scoped_lock lock(mutex_);
  if (!key_) key_.emplace(password_, iterations_);
  return *key_;
}

JEXBuffer KeyVault::decrypt(ByteView encryptedKeyInfo, const JEXKRYAlgorithmFactory* factory) const {
  std::unique_lock lock(mutex_);
  const PasswordKey* derived = key_ ? &*key_ : nullptr;
  lock.unlock();
  return derived ? derived->decryptPrivateKey(encryptedKeyInfo, factory)
                 : decryptPrivateKey(encryptedKeyInfo, password_, factory);
}

KeyRef KeyVault::held(ByteView encryptedKeyInfo) const {
  return std::make_shared<Key>(shared_from_this(), encryptedKeyInfo);
}

KeyRef KeyVault::admit(const KeyRef& key, const JEXKRYAlgorithmFactory* factory) const {
  const JEXKRYKey clear = key->awaitsPassword()
                              ? JEXKRYKey::fromPrivateKeyInfo(decrypt(key->encryptedKeyInfo(), factory))
                              : key->privateKey();
  return std::make_shared<Key>(shared_from_this(), passwordKey().encryptPrivateKey(clear.getKeyBlob()),
                               clear);
}

}  // namespace jex
