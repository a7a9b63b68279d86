#pragma once

#include "jexlyr/crypto/external_key.h"
#include "jexlyr/crypto/factory.h"
#include "jexlyr/token/session.h"

namespace jex::pkcs11 {

/// An RSA, EC or DSA private key inside a token.
///
/// A new key is transient: a pair of session objects, which end with it. Only the commit of an item copies
/// them to the token's storage, so an operation that fails or is killed before that leaves nothing there.
class TokenKey final : public ExternalKey {
 public:
  enum class Life : bool { Stored, Transient };

  // Both make a transient key that is sensitive and not extractable.
  static std::shared_ptr<const TokenKey> generate(const std::shared_ptr<Session>& session,
                                                  const KeySpec& spec);
  /// CryptoError::UnsupportedAlgorithm for a key of another kind.
  static std::shared_ptr<const TokenKey> import(const std::shared_ptr<Session>& session,
                                                const JEXKRYKey& key);

  /// Null for a key that is not on any token.
  static const TokenKey* behind(const JEXKRYKey& key) {
    return dynamic_cast<const TokenKey*>(key.getExternalKey());
  }

  TokenKey(std::shared_ptr<Session> session, Life life, ByteView id, Session::KeyPair objects = {},
           JEXKRYKey publicKey = {});
  TokenKey(const TokenKey&) = delete;
  TokenKey& operator=(const TokenKey&) = delete;
  ~TokenKey() override;

  JEXKRYKey publicKey() const override { return publicKey_; }
  JEXBuffer sign(const SignatureMethod& method, ByteView input) const override;
  JEXBuffer decrypt(ByteView ciphertext) const override;

  const Session& session() const { return *session_; }
  bool isTransient() const { return life_ == Life::Transient; }
  /// Its CKA_ID, which its certificates share.
  ByteView id() const { return id_; }
  /// Another program's key may lack the public one.
  const Session::KeyPair& objects() const { return objects_; }

 private:
  static std::shared_ptr<TokenKey> makeTransient(const std::shared_ptr<Session>& session);
  Attributes templateFor(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE type) const;
  JEXBuffer signPss(const SignatureMethod& method, ByteView digest) const;
  JEXBuffer signWith(CK_MECHANISM mechanism, ByteView input) const;

  std::shared_ptr<Session> session_;
  Life life_;
  JEXBuffer id_;
  Session::KeyPair objects_;
  JEXKRYKey publicKey_;
};

/// The public key that an object of either class shows, if it is of a kind that we know. Only for RSA must a
/// private key show one.
std::optional<JEXKRYKey> readPublicKey(const Session& session, Handle object);

}  // namespace jex::pkcs11
