// Algorithm factories: who generates keys, and which algorithms may be used.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "jexlyr/crypto/digest.h"
#include "jexlyr/crypto/key.h"

namespace jex {

/// FIPS refuses MD2, MD5, single DES, RC2 and the generation of RSA, DSA or DH keys under 2048 bits, with
/// CryptoError::UnsupportedAlgorithm. It is a policy, not a validated module.
enum class CryptoPolicy { Plain, Fips };

/// The key pair that is wanted.
struct KeySpec {
  JEXKRYKey::Algorithm algorithm;
  unsigned bits = 0;  ///< For RSA, and for DSA and DH without parameters.
  /// DER: Dss-Parms, DHParameter, or the identifier of a named curve, which EC always has.
  ByteView parameters = {};
};

/// A source of keys. It never changes, so factories and threads share it.
class CryptoProvider {
 public:
  virtual ~CryptoProvider() = default;

  /// None leaves the work to the next provider.
  virtual std::optional<JEXKRYKeyPair> generateKeyPair(const KeySpec& spec) const = 0;

  /// Only the software provider, which does all the other work, has a policy.
  virtual std::optional<CryptoPolicy> policy() const { return std::nullopt; }
};

/// Describes a provider to attach.
class JEXKRYAttachInfo {
 public:
  // Three names for the one software provider.
  class SOFTWARE;
  class BSAFE;
  class NOX;
  class PKCS11;  ///< Defined with the tokens.

  virtual ~JEXKRYAttachInfo() = default;
  virtual std::shared_ptr<const CryptoProvider> makeProvider() const = 0;
};

class JEXKRYAttachInfo::SOFTWARE : public JEXKRYAttachInfo {
 public:
  explicit SOFTWARE(CryptoPolicy policy = CryptoPolicy::Plain) : policy_(policy) {}
  std::shared_ptr<const CryptoProvider> makeProvider() const override;

 private:
  CryptoPolicy policy_;
};

class JEXKRYAttachInfo::BSAFE : public SOFTWARE {};

class JEXKRYAttachInfo::NOX : public SOFTWARE {
 public:
  explicit NOX(bool fipsMode) : SOFTWARE(fipsMode ? CryptoPolicy::Fips : CryptoPolicy::Plain) {}
};

/// Its const members are safe from any thread.
class JEXKRYAlgorithmFactory {
 public:
  virtual ~JEXKRYAlgorithmFactory() = default;

  virtual std::unique_ptr<JEXKRYAlgorithmFactory> clone() const = 0;

  /// That of the software provider; none when there is no such provider.
  virtual std::optional<CryptoPolicy> policy() const = 0;

  virtual JEXKRYKeyPair generateKeyPair(const KeySpec& spec) const = 0;

  /// Null when the factory does not offer the digest.
  std::unique_ptr<JEXKRYDigestAlgorithm> makeDigestAlgorithm_SHA1() const;
  std::unique_ptr<JEXKRYDigestAlgorithm> makeDigestAlgorithm_MD5() const;
  std::unique_ptr<JEXKRYDigestAlgorithm> makeDigestAlgorithm_MD2() const;
};

/// Starts without a provider, and asks those attached in the order of their attachment.
class JEXKRYCompositeAlgorithmFactory final : public JEXKRYAlgorithmFactory {
 public:
  /// Throws, and changes nothing, when the provider cannot be had.
  void attachImpl(const JEXKRYAttachInfo& info);

  std::unique_ptr<JEXKRYAlgorithmFactory> clone() const override;
  std::optional<CryptoPolicy> policy() const override;
  JEXKRYKeyPair generateKeyPair(const KeySpec& spec) const override;

 private:
  std::vector<std::shared_ptr<const CryptoProvider>> providers_;
};

/// The policy under which `factory` works: Plain for null. Throws CryptoError::ProviderUnavailable for a
/// factory without the software provider.
CryptoPolicy policyOf(const JEXKRYAlgorithmFactory* factory);

/// The same check, for an operation that every policy allows.
inline void requireSoftware(const JEXKRYAlgorithmFactory* factory) { policyOf(factory); }

}  // namespace jex
