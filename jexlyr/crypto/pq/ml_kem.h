// ML-KEM-768 (FIPS 203), on bytes: key generation only, as the library never encapsulates. A private key is
// its seed, d followed by z. Hashes come from the libcrypto context given.
#pragma once

#include <openssl/types.h>

#include "base/buffer.h"

namespace jex::mlkem {

inline constexpr size_t kSeedSize = 64;
inline constexpr size_t kPublicKeySize = 1184;

/// The encapsulation key; two keys are a pair when this gives the public one. A seed of the wrong size throws
/// CryptoError::InvalidKey.
JEXBuffer publicKey(OSSL_LIB_CTX* library, ByteView seed);

}  // namespace jex::mlkem
