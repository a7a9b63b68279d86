/*
 * Keeps a store's password and hands out key objects that decrypt through it on demand. The key
 * derived from the password is made lazily under a mutex, and so is the cheaper holding key;
 * neither is replaced once made, which is why references to them outlive the lock. Key objects
 * share ownership of the vault, while the vault keeps no list of them, so no ownership cycle
 * arises.
 */
#include "jexlyr/store/key_vault.h"

#include "base/exception.h"
#include "jexlyr/crypto/key.h"

namespace jex {

/// Holds the key only encrypted. Each use decrypts it anew, and the clear form goes with the JEXKRYKey that
/// the caller lets go of. A key from elsewhere keeps the form in which it came, which is what it shows.
class KeyVault::Key final : public StoredKey {
 public:
  Key(VaultRef vault, ByteView encrypted, ByteView original = {})
      : vault_(std::move(vault)), encrypted_(encrypted), original_(original) {}

  JEXKRYKey privateKey() const override {
    return JEXKRYKey::fromPrivateKeyInfo(vault_->decrypt(encrypted_, nullptr));
  }

  // A non-empty original means that the key was re-encrypted for holding: uses decrypt encrypted_,
  // but a reader sees the bytes that came from outside.
  ByteView encryptedKeyInfo() const override { return original_.empty() ? encrypted_ : original_; }

 private:
  VaultRef vault_;
  JEXBuffer encrypted_;
  JEXBuffer original_;
};

// Holds a key that arrived unencrypted. Its bytes stay under the holding key, and the form under
// the password key is made at the first request and then kept.
class KeyVault::ClearKey final : public StoredKey {
 public:
  ClearKey(VaultRef vault, ByteView held) : vault_(std::move(vault)), held_(held) {}

  JEXKRYKey privateKey() const override {
    return JEXKRYKey::fromPrivateKeyInfo(vault_->decrypt(held_, nullptr));
  }

  ByteView encryptedKeyInfo() const override {
    // Threads may ask at once, but one does the work and the others wait for it. Should it throw,
    // the flag stays unset and the next call tries again. Since encrypted_ is filled once, views
    // handed out earlier stay valid as long as this object.
    std::call_once(encrypting_, [&] {
      encrypted_ = vault_->passwordKey().encryptPrivateKey(vault_->decrypt(held_, nullptr));
    });
    return encrypted_;
  }

 private:
  VaultRef vault_;
  JEXBuffer held_;
  mutable std::once_flag encrypting_;
  mutable JEXBuffer encrypted_;
};

// Needs no vault, since it never tries to decrypt; it can still show its encrypted bytes, so the
// entry is not lost.
class KeyVault::SealedKey final : public StoredKey {
 public:
  explicit SealedKey(ByteView encrypted) : encrypted_(encrypted) {}

  JEXKRYKey privateKey() const override {
    throw JEXASNException(AsnStatus::InvalidPassword, "a key under a password of its own");
  }

  ByteView encryptedKeyInfo() const override { return encrypted_; }

 private:
  JEXBuffer encrypted_;
};

// The delegated constructor takes the password and count from the key before the key is moved into
// key_, so passwordKey() has nothing left to derive.
KeyVault::KeyVault(PasswordKey key) : KeyVault(key.password(), key.iterations()) { key_ = std::move(key); }

KeyVault::KeyVault(ByteView password, uint64_t iterations)
    : password_(JEXBuffer::secret(password)), iterations_(iterations) {}

const PasswordKey& KeyVault::passwordKey() const {
  const std::scoped_lock lock(mutex_);
  if (!key_) key_.emplace(password_, iterations_);
  return *key_;
}

bool KeyVault::hasPasswordKey() const {
  const std::scoped_lock lock(mutex_);
  return key_.has_value();
}

// Once holding_ exists, a later passwordKey() makes this return key_ instead. Blobs written under
// holding_ remain, so decrypt() has to keep trying both.
const PasswordKey& KeyVault::holdingKey() const {
  const std::scoped_lock lock(mutex_);
  if (key_) return *key_;
  if (!holding_) holding_.emplace(password_, kHoldingIterations);
  return *holding_;
}

JEXBuffer KeyVault::decrypt(ByteView encryptedKeyInfo, const JEXKRYAlgorithmFactory* factory) const {
  // The lock covers just the look at the two optionals. Decryption may derive a key, which is
  // slow, and would otherwise hold up other threads.
  std::unique_lock lock(mutex_);
  const PasswordKey* holding = holding_ ? &*holding_ : nullptr;
  const PasswordKey* derived = key_ ? &*key_ : nullptr;
  lock.unlock();
  if (holding && holding->isSchemeOf(encryptedKeyInfo)) return holding->decryptPrivateKey(encryptedKeyInfo);
  return derived ? derived->decryptPrivateKey(encryptedKeyInfo, factory)
                 : decryptPrivateKey(encryptedKeyInfo, password_, factory);
}

KeyRef KeyVault::held(ByteView encryptedKeyInfo, ByteView underKey) const {
  if (underKey.empty()) return std::make_shared<Key>(shared_from_this(), encryptedKeyInfo);
  // The arguments change places here: underKey is what gets decrypted, encryptedKeyInfo what is
  // shown.
  return std::make_shared<Key>(shared_from_this(), underKey, encryptedKeyInfo);
}

KeyRef KeyVault::heldInTheClear(ByteView privateKeyInfo) const {
  return std::make_shared<ClearKey>(shared_from_this(), holdingKey().encryptPrivateKey(privateKeyInfo));
}

KeyRef KeyVault::sealed(ByteView encryptedKeyInfo) { return std::make_shared<SealedKey>(encryptedKeyInfo); }

KeyRef KeyVault::admit(const KeyRef& key, const JEXKRYAlgorithmFactory* factory) const {
  // A key that still awaits a password is tried with this vault's password; another is asked for
  // its clear form. Either way the result is encrypted anew under passwordKey(), which is derived
  // here if need be.
  const JEXBuffer clear =
      key->awaitsPassword() ? decrypt(key->encryptedKeyInfo(), factory) : key->privateKey().getKeyBlob();
  return std::make_shared<Key>(shared_from_this(), passwordKey().encryptPrivateKey(clear));
}

}  // namespace jex
