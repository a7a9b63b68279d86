#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "jexlyr/crypto/pbe.h"
#include "jexlyr/store/item.h"

namespace jex {

/// A store's password, and the private keys under it. Threads may share it, and its keys keep it alive.
class KeyVault : public std::enable_shared_from_this<KeyVault> {
 public:
  // Make one with std::make_shared.
  explicit KeyVault(PasswordKey key);
  /// With a fresh salt. The key is derived only once something is to be encrypted.
  KeyVault(ByteView password, uint64_t iterations);

  ByteView password() const { return password_; }
  uint64_t iterations() const { return iterations_; }
  const PasswordKey& passwordKey() const;
  /// Whether passwordKey() is derived already.
  bool hasPasswordKey() const;
  /// A key under which the store holds, in memory only, the keys that it read in another form: passwordKey()
  /// once it is derived, else one of kHoldingIterations, so that reading a file never derives the store's own
  /// key at the file's count for keys that no write needs. The vault's keys open what either wrote.
  const PasswordKey& holdingKey() const;

  /// A key that the store has read: any EncryptedPrivateKeyInfo under the password, decrypted for each use.
  /// Where `underKey` is given, the same key under holdingKey(), it is that which is decrypted.
  KeyRef held(ByteView encryptedKeyInfo, ByteView underKey = {}) const;
  /// A PrivateKeyInfo that the store has read in the clear. It is held under holdingKey(), and put under
  /// passwordKey() only once its encrypted form is asked for, as a write does.
  KeyRef heldInTheClear(ByteView privateKeyInfo) const;
  /// One that the password was found not to open. Each use throws AsnStatus::InvalidPassword without
  /// deriving.
  static KeyRef sealed(ByteView encryptedKeyInfo);

  /// `key` as the store will hold it: encrypted under the password. One that does not decrypt throws.
  KeyRef admit(const KeyRef& key, const JEXKRYAlgorithmFactory* factory) const;

 private:
  class Key;
  class ClearKey;
  class SealedKey;

  JEXBuffer decrypt(ByteView encryptedKeyInfo, const JEXKRYAlgorithmFactory* factory) const;

  JEXBuffer password_;
  uint64_t iterations_;
  mutable std::mutex mutex_;  // Guards the key until it is derived.
  mutable std::optional<PasswordKey> key_;
  mutable std::optional<PasswordKey> holding_;
};

using VaultRef = std::shared_ptr<const KeyVault>;

}  // namespace jex
