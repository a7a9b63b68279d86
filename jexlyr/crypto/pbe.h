// Password-based encryption (RFC 8018; RFC 7292, appendix C), on DER.
//
// Decryption takes every scheme in use: PBES2 with PBKDF2 or scrypt, PBES1, and those of PKCS #12. Its result
// is sensitive. It throws
//   AsnStatus::InvalidPassword         for data that does not decrypt,
//   another AsnStatus                  for a malformed structure,
//   CryptoError::UnsupportedAlgorithm  for a scheme that is unknown, or that the factory's policy refuses,
//   CryptoError::InvalidParameters     for more than kMaxIterations iterations, or more than
//                                      kMaxDerivationWork, before anything is derived.
#pragma once

#include "asn1/oid.h"
#include "base/buffer.h"
#include "jexlyr/crypto/digest.h"

namespace jex {

class JEXKRYAlgorithmFactory;

/// Derivation work is counted in hundredths of an iteration of PBKDF2-HMAC-SHA256 that gives one block, which
/// is what we write.
constexpr uint64_t kWorkOfIteration = 100;
/// What a derivation costs besides its iterations, as measured: about 50 of them.
constexpr uint64_t kWorkOfDerivation = 50 * kWorkOfIteration;
/// What foreign data may ask of the derivations of one key, whatever its scheme: as much as one
/// PBKDF2-HMAC-SHA256 of kMaxIterations. It is also the least that a whole file may ask.
constexpr uint64_t kMaxDerivationWork = kWorkOfDerivation + kWorkOfIteration * kMaxIterations;
/// What each KiB that is read of foreign data may ask beyond that. The densest real files give each
/// certificate of 500 bytes a safe of its own at 600,000 iterations (1,200,000 a KiB), or each P-256 key of
/// 250 bytes two blocks of PBKDF2-HMAC-SHA1 at 1,300,000 (10,600,000 a KiB), while one costly part repeated
/// asks 40,000,000 a KiB at the bound.
constexpr uint64_t kWorkOfKiB = 12'000'000 * kWorkOfIteration;

struct EncryptedData {
  JEXBuffer algorithm;  ///< The DER of an AlgorithmIdentifier.
  JEXBuffer ciphertext;
};

/// The forms of the password that decryption tries.
enum class PasswordForms {
  Any,      ///< Also those that programs give some schemes: PBES1 a BMPString, the schemes of PKCS #12 none
            ///< for an empty password. The other form costs one more derivation where the first fails.
  AsGiven,  ///< Only the bytes given, for data whose format knows no other form.
};

/// PrivateKeyInfo to EncryptedPrivateKeyInfo, with a fresh salt.
JEXBuffer encryptPrivateKey(JEXASNOID::Type scheme, ByteView privateKeyInfo, ByteView password,
                            const JEXKRYAlgorithmFactory* factory = nullptr);

/// EncryptedPrivateKeyInfo to PrivateKeyInfo.
JEXBuffer decryptPrivateKey(ByteView encryptedKeyInfo, ByteView password,
                            const JEXKRYAlgorithmFactory* factory = nullptr,
                            PasswordForms forms = PasswordForms::Any);

/// Any bytes. These schemes do not authenticate: a wrong password may also give nonsense.
JEXBuffer decryptData(ByteView algorithm, ByteView ciphertext, ByteView password,
                      const JEXKRYAlgorithmFactory* factory = nullptr,
                      PasswordForms forms = PasswordForms::Any);

/// The derivation work that decryptData() would do, all the forms of the password that it would try
/// included, without deriving. 0 for what it refuses before deriving anything, such as a malformed or costly
/// scheme.
uint64_t decryptionWork(ByteView algorithm, ByteView password,
                        const JEXKRYAlgorithmFactory* factory = nullptr,
                        PasswordForms forms = PasswordForms::Any);
/// The AlgorithmIdentifier of an EncryptedPrivateKeyInfo; empty where it is malformed.
ByteView schemeOfKey(ByteView encryptedKeyInfo);

/// The work of the iterations of the key derivation of RFC 7292, appendix B, with the digest of libcrypto's
/// number `digest`. Throws CryptoError::UnsupportedAlgorithm for a digest that libcrypto cannot give us.
uint64_t pkcs12DerivationWork(int digest, uint64_t iterations, size_t length);
/// What decryptionWork() weighs for pbeWithMD2AndDES-CBC at that count, with the password as given only.
uint64_t md2DesWork(uint64_t iterations);

/// The derivation work of one call on foreign data: kMaxDerivationWork, and a share in proportion to what is
/// read. spend() throws CryptoError::InvalidParameters when the work would exceed the limit, so it is to be
/// told before it is done.
class DerivationBudget {
 public:
  /// With kWorkOfKiB for each KiB to read.
  explicit DerivationBudget(size_t bytes);
  /// With `workOfEach` for each of `parts`.
  static DerivationBudget ofParts(size_t parts, uint64_t workOfEach);

  void spend(uint64_t work);
  /// For data that turned out to hold `bytes` to read: throws as spend() when what was spent exceeds their
  /// limit.
  void resize(size_t bytes);
  /// The least bytes whose share is `work`, for work of no more than kMaxDerivationWork.
  static size_t bytesBuying(uint64_t work);
  uint64_t limit() const { return limit_; }
  uint64_t spent() const { return spent_; }

 private:
  static uint64_t limitFor(size_t bytes);
  [[noreturn]] void refuse(uint64_t work) const;

  uint64_t limit_;
  uint64_t spent_ = 0;
};

/// The count of a key that never leaves the process. More would slow every use down and protect nothing: the
/// password lies in the same memory.
constexpr uint64_t kHoldingIterations = 1;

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
  /// True when `algorithm` is one that a key of this salt and count writes, which it opens without deriving.
  static bool writes(ByteView algorithm, ByteView salt, uint64_t iterations);
  /// What making a key of that count costs.
  static uint64_t derivationWork(uint64_t iterations);

 private:
  JEXBuffer password_;
  JEXBuffer salt_;
  uint64_t iterations_;
  JEXBuffer key_;
};

}  // namespace jex
