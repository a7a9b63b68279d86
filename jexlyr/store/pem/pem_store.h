#pragma once

#include "jexlyr/crypto/password.h"
#include "jexlyr/store/table_store.h"

namespace jex {

/// A read-only store of the certificates and private keys in a PEM text, in whatever order they stand. Keys
/// are PKCS#8 or the traditional forms of RSA, DSA and EC, plain or encrypted; other blocks are passed over.
/// A key goes with the first certificate of its public key. Items are trusted, and labelled by their subject.
class JEXPemDataStore final : public TableStore {
 public:
  /// A key without a certificate is labelled with the last component of the path `name`. Throws
  /// AsnStatus::InvalidPassword for a key that does not decrypt, DbError::InvalidFileType for a text with
  /// neither certificate nor key, and another JEXException for a damaged block or a key of another form. The
  /// factory may be null.
  JEXPemDataStore(const JEXPasswordEncryptor& password, ByteView text, std::string_view name,
                  std::shared_ptr<const JEXKRYAlgorithmFactory> factory = nullptr);
  /// As duplicate().
  JEXPemDataStore(const JEXPemDataStore& other);

  const char* getInstanceName() const override { return "JEXPemDataStore"; }
  std::unique_ptr<JEXDataStore> duplicate() const override {
    return std::make_unique<JEXPemDataStore>(*this);
  }

 private:
  // The text is read once, and never written.
  void refresh(ItemKind) const override {}
  void lock() override {}
  void write(Changes) override {}
  void unlock() noexcept override {}
};

}  // namespace jex
