#pragma once

#include <optional>

#include "jexlyr/crypto/pbe.h"

namespace jex {

/// Decrypts many private keys under one password. A run of keys that one PasswordKey wrote, such as those of
/// a key database, costs one derivation; any other key costs its own, with its own scheme, once it is known
/// to cost no more than decryptPrivateKey() allows. One thread at a time uses it.
class KeyDecryptor {
 public:
  explicit KeyDecryptor(ByteView password, PasswordForms forms = PasswordForms::Any)
      : password_(JEXBuffer::secret(password)), forms_(forms) {}

  ByteView password() const { return password_; }

  /// As decryptPrivateKey().
  JEXBuffer decrypt(ByteView encryptedKeyInfo, const JEXKRYAlgorithmFactory* factory);

 private:
  JEXBuffer password_;
  PasswordForms forms_;
  std::optional<PasswordKey> latest_;
};

}  // namespace jex
