#include "jexlyr/crypto/key_decryptor.h"

#include "jexlyr/crypto/algorithms.h"

namespace jex {
namespace {

/// With the salt and the count of the key's PBKDF2; none for a key under another derivation.
std::optional<PasswordKey> passwordKeyFor(ByteView encryptedKeyInfo, ByteView password) {
  JEXASNCBuffer members = membersOf(encryptedKeyInfo);
  const AlgorithmView scheme = AlgorithmView::take(members);
  if (!scheme.is(JEXASNOID::VALUE_PBES2)) return std::nullopt;

  JEXASNCBuffer schemeParameters = membersOf(scheme.parameters);
  const AlgorithmView derivation = AlgorithmView::take(schemeParameters);
  if (!derivation.is(JEXASNOID::VALUE_PBKDF2)) return std::nullopt;

  JEXASNCBuffer parameters = membersOf(derivation.parameters);
  const JEXBuffer salt = parameters.take_octets();
  return PasswordKey(password, salt, static_cast<uint64_t>(parameters.take_integer()));
}

}  // namespace

JEXBuffer KeyDecryptor::decrypt(ByteView encryptedKeyInfo, const JEXKRYAlgorithmFactory* factory) {
  if (!latest_ || !latest_->isSchemeOf(encryptedKeyInfo))
    latest_ = passwordKeyFor(encryptedKeyInfo, password_);
  return latest_ ? latest_->decryptPrivateKey(encryptedKeyInfo, factory)
                 : decryptPrivateKey(encryptedKeyInfo, password_, factory);
}

}  // namespace jex
