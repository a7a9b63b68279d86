#include "jexlyr/crypto/key_decryptor.h"

#include "jexlyr/crypto/algorithms.h"

namespace jex {
namespace {

/// The key that a PasswordKey of the key's salt and count would have written it under; none for a key under
/// any other scheme, or under one that costs too much, which decryptPrivateKey() then refuses before it
/// derives anything.
std::optional<PasswordKey> passwordKeyFor(ByteView encryptedKeyInfo, ByteView password,
                                          const JEXKRYAlgorithmFactory* factory) {
  JEXASNCBuffer members = membersOf(encryptedKeyInfo);
  const AlgorithmView scheme = AlgorithmView::take(members);
  if (!scheme.is(JEXASNOID::VALUE_PBES2)) return std::nullopt;

  JEXASNCBuffer schemeParameters = membersOf(scheme.parameters);
  const AlgorithmView derivation = AlgorithmView::take(schemeParameters);
  if (!derivation.is(JEXASNOID::VALUE_PBKDF2)) return std::nullopt;

  JEXASNCBuffer parameters = membersOf(derivation.parameters);
  const JEXBuffer salt = parameters.take_octets();
  const auto iterations = static_cast<uint64_t>(parameters.take_integer());
  // Of the pseudorandom function and the cipher too, which the PasswordKey would ignore.
  const ByteView algorithm = schemeOfKey(encryptedKeyInfo);
  if (!PasswordKey::writes(algorithm, salt, iterations) || decryptionWork(algorithm, password, factory) == 0)
    return std::nullopt;
  return PasswordKey(password, salt, iterations);
}

}  // namespace

JEXBuffer KeyDecryptor::decrypt(ByteView encryptedKeyInfo, const JEXKRYAlgorithmFactory* factory) {
  if (!latest_ || !latest_->isSchemeOf(encryptedKeyInfo)) {
    std::optional<PasswordKey> next = passwordKeyFor(encryptedKeyInfo, password_, factory);
    if (!next) return decryptPrivateKey(encryptedKeyInfo, password_, factory, forms_);
    latest_ = std::move(next);
  }
  return latest_->decryptPrivateKey(encryptedKeyInfo, factory);
}

}  // namespace jex
