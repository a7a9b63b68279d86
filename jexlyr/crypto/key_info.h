// The encodings of keys, read as views of their bytes. Numbers are big-endian, without leading zeros. What is
// malformed throws an AsnStatus, what is well-formed but no key CryptoError::InvalidKey.
#pragma once

#include "jexlyr/crypto/algorithms.h"

namespace jex {

/// RFC 8017, A.1. A public key has the first two.
struct RsaNumbers {
  struct Factor {
    ByteView prime;
    ByteView exponent;
  };

  ByteView modulus;
  ByteView publicExponent;
  ByteView privateExponent;
  Factor p;
  Factor q;
  ByteView coefficient;
  /// False also for a key of more than two primes, and for one that holds zeros in place of its factors.
  bool hasFactors = false;
};

/// The domain of DSA and Diffie-Hellman.
struct FieldParameters {
  ByteView p;
  ByteView q;  ///< Empty for Diffie-Hellman.
  ByteView g;

  static FieldParameters of(JEXKRYKey::Algorithm algorithm, ByteView der);
};

/// RFC 5915.
struct EcPrivateNumbers {
  ByteView scalar;
  ByteView point;  ///< May be empty.
};

/// A SubjectPublicKeyInfo (RFC 5280) or a PrivateKeyInfo (RFC 5958).
struct KeyInfo {
  JEXKRYKey::Type type = JEXKRYKey::Type::None;
  JEXKRYKey::Algorithm algorithm = JEXKRYKey::Algorithm::Unknown;
  AlgorithmView identifier;
  ByteView key;  ///< The contents of subjectPublicKey or privateKey.

  /// These read the outer structure only.
  static KeyInfo ofPublic(ByteView der);
  static KeyInfo ofPrivate(ByteView der);

  bool isPrivate() const { return type == JEXKRYKey::Type::Private; }

  RsaNumbers rsa() const;
  FieldParameters field() const { return FieldParameters::of(algorithm, identifier.parameters); }
  /// y of a public key, x of a private one.
  ByteView fieldValue() const;
  const Curve& curve() const;
  EcPrivateNumbers ecPrivate() const;
  /// The key of an algorithm whose keys are plain bytes: for a private Dilithium or Kyber key, its seed.
  ByteView rawKey() const;

  /// 0 when the key is unknown or cannot be read.
  unsigned bits() const;
};

unsigned bitLength(ByteView number);

/// `parameters` is DER, or empty.
JEXBuffer encodePublicKeyInfo(JEXKRYKey::Algorithm algorithm, ByteView parameters, ByteView key);
JEXBuffer encodePrivateKeyInfo(JEXKRYKey::Algorithm algorithm, ByteView parameters, ByteView key);

}  // namespace jex
