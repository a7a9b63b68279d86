#pragma once

#include <optional>

#include "jexlyr/crypto/digest.h"
#include "jexlyr/crypto/key.h"

namespace jex {

/// How a signature is made: what its algorithm identifier says.
struct SignatureMethod {
  struct Pss {
    Digest maskDigest = Digest::Sha1;                   ///< Of MGF1.
    static constexpr unsigned kDefaultSaltLength = 20;  ///< RFC 4055, 3.1: that of SHA-1.
    unsigned saltLength = kDefaultSaltLength;
  };

  JEXKRYKey::Algorithm keyAlgorithm;
  std::optional<Digest> digest;  ///< None for EdDSA, which signs the message itself.
  std::optional<Pss> pss;        ///< For RSA, none means PKCS #1 v1.5.
};

/// An RSA, DSA or EC private key that cannot be read, such as one on a token. Safe from any thread; failures
/// are exceptions.
class ExternalKey {
 public:
  virtual ~ExternalKey() = default;

  virtual JEXKRYKey publicKey() const = 0;

  /// Signs a ready digest, which for PKCS #1 v1.5 comes wrapped in its DigestInfo. A DSA or ECDSA signature
  /// is answered as r and s side by side, of equal length.
  virtual JEXBuffer sign(const SignatureMethod& method, ByteView input) const = 0;

  /// RSAES-PKCS1-v1_5.
  virtual JEXBuffer decrypt(ByteView ciphertext) const = 0;
};

}  // namespace jex
