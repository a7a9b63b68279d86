#pragma once

#include "jexlyr/crypto/cached.h"
#include "jexlyr/crypto/key_info.h"
#include "jexlyr/crypto/params.h"

namespace jex {

/// What the copies of a JEXKRYKey share.
class KeyMaterial {
 public:
  KeyMaterial(JEXBuffer der, KeyInfo (*read)(ByteView)) : blob_(std::move(der)), info_(read(blob_)) {}
  /// For a key whose numbers are not at hand.
  KeyMaterial(JEXKRYKey::Type type, JEXKRYKey::Algorithm algorithm, JEXBuffer blob,
              std::shared_ptr<const ExternalKey> external)
      : blob_(std::move(blob)), info_{type, algorithm, {}, {}}, external_(std::move(external)) {}

  const JEXBuffer& blob() const { return blob_; }
  const KeyInfo& info() const { return info_; }
  const ExternalKey* external() const { return external_.get(); }

  // Call these inside a LibcryptoScope.

  /// Not for DH, Dilithium and Kyber, which have no operation that needs one.
  EVP_PKEY* pkey() const;

  /// A context of the caller's own, ready to sign with a private key or to verify with a public one. It is a
  /// copy of one that is kept, which saves the search for the algorithm.
  PkeyContext signatureContext() const;

 private:
  JEXBuffer blob_;
  KeyInfo info_;  // Views of the blob.
  std::shared_ptr<const ExternalKey> external_;
  Cached<EVP_PKEY, EVP_PKEY_free> pkey_;
  Cached<EVP_PKEY_CTX, EVP_PKEY_CTX_free> signatureContext_;
};

/// A context in which no operation has been started.
PkeyContext contextFor(EVP_PKEY* key);

Params paramsOf(const FieldParameters& field);

}  // namespace jex
