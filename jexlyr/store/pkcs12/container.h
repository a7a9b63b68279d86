// Between the image of a PKCS#12 file and its bags (RFC 7292, 4 and 4.1). libcrypto does the cryptography but
// not the parsing: it would decode every public key, and derive a key anew for every bag and every write.
#pragma once

#include <vector>

#include "jexlyr/store/key_vault.h"
#include "jexlyr/store/pkcs12/bag.h"
#include "jexlyr/store/pkcs12/mac.h"

namespace jex::pkcs12 {

constexpr uint64_t kNormalIterations = 10'000;
constexpr uint64_t kStrongIterations = 600'000;

/// A password and the keys derived from it. An image of ours keeps its two salts for as long as its password,
/// so each of its users derives two keys, however many items there are and whoever writes them.
struct Protection {
  /// Nothing is derived yet.
  static Protection ofPassword(ByteView password, uint64_t iterations);
  /// With all that encode() needs. `next` takes the place of the vault, which may change the password.
  Protection forWriting(const VaultRef& next) const;

  VaultRef vault;
  JEXBuffer salt = {};  ///< The vault's, once an image is known to use it.
  MacKeyRef mac = {};
};

struct Container {
  std::vector<Bag> bags;
  std::vector<JEXBuffer> foreignSafes;  ///< ContentInfos that no password opens, such as enveloped data.
  Protection protection;
};

/// Checks and decrypts the image with the password of `known`, whose keys are used where they fit. Throws
/// DbError::InvalidFileType, InvalidPassword or Corruption, or a JEXKRYException for an algorithm that is
/// refused.
Container decode(ByteView image, const Protection& known, const JEXKRYAlgorithmFactory* factory);

JEXBuffer encode(const Container& container);

/// ContentInfos of a safe as it stands and of an encrypted one (RFC 7292, 4.1).
void writeData(DerWriter& writer, ByteView data);
void writeEncryptedData(DerWriter& writer, const EncryptedData& data);

}  // namespace jex::pkcs12
