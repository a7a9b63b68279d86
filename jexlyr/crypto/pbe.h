// Password-based encryption (RFC 8018; RFC 7292, appendix C), on DER.
//
// Decryption takes every scheme in use: PBES2 with PBKDF2 or scrypt, PBES1, and those of PKCS #12. Its result
// is sensitive. It throws
//   AsnStatus::InvalidPassword         for data that does not decrypt,
//   another AsnStatus                  for a malformed structure,
//   CryptoError::UnsupportedAlgorithm  for a scheme that is unknown, or that the factory's policy refuses,
//   CryptoError::InvalidParameters     for more than kMaxIterations iterations.
#pragma once

#include "asn1/oid.h"
#include "base/buffer.h"
#include "jexlyr/crypto/digest.h"

namespace jex {

class JEXKRYAlgorithmFactory;

struct EncryptedData {
  JEXBuffer algorithm;  ///< The DER of an AlgorithmIdentifier.
  JEXBuffer ciphertext;
};

/// PrivateKeyInfo to EncryptedPrivateKeyInfo, with a fresh salt.
JEXBuffer encryptPrivateKey(JEXASNOID::Type scheme, ByteView privateKeyInfo, ByteView password,
                            const JEXKRYAlgorithmFactory* factory = nullptr);

/// EncryptedPrivateKeyInfo to PrivateKeyInfo.
JEXBuffer decryptPrivateKey(ByteView encryptedKeyInfo, ByteView password,
                            const JEXKRYAlgorithmFactory* factory = nullptr);

/// Any bytes. These schemes do not authenticate: a wrong password may also give nonsense.
JEXBuffer decryptData(ByteView algorithm, ByteView ciphertext, ByteView password,
                      const JEXKRYAlgorithmFactory* factory = nullptr);

/// A password together with the PBES2 key derived from it, so that many keys cost one derivation. What it
/// writes is standard PBES2 with its one salt and a fresh IV. It never changes, so threads may share it.
class PasswordKey {
 public:
  /// With a fresh salt.
  PasswordKey(ByteView password, uint64_t iterations);
  PasswordKey(ByteView password, ByteView salt, uint64_t iterations);

  ByteView password() const { return password_; }
  ByteView salt() const { return salt_; }
  uint64_t iterations() const { return iterations_; }

  /// An independent key for another purpose: the HMAC-SHA256 of `purpose` under the derived key. Sensitive.
  JEXBuffer subkey(std::string_view purpose) const;

  JEXBuffer encryptPrivateKey(ByteView privateKeyInfo) const;
  EncryptedData encryptData(ByteView plaintext) const;

  /// What this key did not write is decrypted with the password, at the price of a derivation.
  JEXBuffer decryptPrivateKey(ByteView encryptedKeyInfo,
                              const JEXKRYAlgorithmFactory* factory = nullptr) const;
  JEXBuffer decryptData(ByteView algorithm, ByteView ciphertext,
                        const JEXKRYAlgorithmFactory* factory = nullptr) const;

  /// True when the EncryptedPrivateKeyInfo names this key's scheme, salt and iteration count.
  bool isSchemeOf(ByteView encryptedKeyInfo) const;

 private:
  JEXBuffer algorithmWith(ByteView iv) const;
  /// Empty unless `algorithm` is one that this key writes.
  ByteView ivOf(ByteView algorithm) const;

  JEXBuffer password_;
  JEXBuffer salt_;
  uint64_t iterations_;
  JEXBuffer key_;
};

}  // namespace jex
