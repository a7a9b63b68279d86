#pragma once

#include <memory>

#include "base/buffer.h"

namespace jex {

class ExternalKey;
class KeyMaterial;
struct JEXASNPrivateKeyInfo;
struct JEXASNSubjectPublicKeyInfo;

/// A public or a private key. It never changes, so copies are cheap and threads may share it. Making one only
/// reads the outer structure; the numbers are loaded on first use and then kept, so keep a key that is used
/// often.
class JEXKRYKey {
 public:
  enum class Type { None = 0, Public = 1, Private = 2 };
  enum class Algorithm {
    Unknown = 0,
    RSA = 1,  ///< Also under the identifier of RSASSA-PSS.
    DSA = 2,
    DH = 3,
    EC = 10,
    Kyber = 12,
    Dilithium = 13,
    Ed25519 = 14,
    Ed448 = 15,
    X25519 = 16,
    X448 = 17,
  };

  /// No key.
  JEXKRYKey() = default;

  /// These throw JEXASNException for a malformed structure. An algorithm that we do not know is no error.
  explicit JEXKRYKey(const JEXASNSubjectPublicKeyInfo& info);
  explicit JEXKRYKey(const JEXASNPrivateKeyInfo& info);
  static JEXKRYKey fromPublicKeyInfo(ByteView der);
  static JEXKRYKey fromPrivateKeyInfo(ByteView der);

  /// A private key that lives outside the process.
  explicit JEXKRYKey(std::shared_ptr<const ExternalKey> external);

  Type getType() const;
  Algorithm getAlgorithm() const;
  static const char* dumpAlgorithm(Algorithm algorithm);

  /// The DER of the SubjectPublicKeyInfo or PrivateKeyInfo (sensitive), exactly as given; empty for no key.
  /// Throws CryptoError::KeyNotExtractable for an external key, as does getAsn().
  const JEXBuffer& getKeyBlob() const;
  void getAsn(JEXASNSubjectPublicKeyInfo& info) const;
  void getAsn(JEXASNPrivateKeyInfo& info) const;

  /// Null unless the key lives outside the process.
  const ExternalKey* getExternalKey() const;

  /// For the provider's own use. Throws CryptoError::InvalidKey for no key.
  const KeyMaterial& material() const;

 private:
  std::shared_ptr<const KeyMaterial> material_;
};

class JEXKRYKeyPair {
 public:
  JEXKRYKeyPair() = default;
  JEXKRYKeyPair(JEXKRYKey publicKey, JEXKRYKey privateKey)
      : publicKey_(std::move(publicKey)), privateKey_(std::move(privateKey)) {}

  const JEXKRYKey& getPublicKey() const { return publicKey_; }
  const JEXKRYKey& getPrivateKey() const { return privateKey_; }

 private:
  JEXKRYKey publicKey_;
  JEXKRYKey privateKey_;
};

}  // namespace jex
