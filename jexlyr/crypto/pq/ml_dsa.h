// ML-DSA-65 (FIPS 204), on bytes. A private key is its seed. Hashes come from the libcrypto context given.
#pragma once

#include <openssl/types.h>

#include "base/buffer.h"

namespace jex::mldsa {

inline constexpr size_t kSeedSize = 32;
inline constexpr size_t kRandomSize = 32;
inline constexpr size_t kPublicKeySize = 1952;
inline constexpr size_t kSignatureSize = 3309;

enum class PreHash { Sha256, Sha384, Sha512 };

/// A seed of the wrong size throws CryptoError::InvalidKey, here and in sign().
JEXBuffer publicKey(OSSL_LIB_CTX* library, ByteView seed);

/// HashML-DSA with an empty context, over the whole `message`. `random` is kRandomSize fresh secret bytes;
/// zeros give the deterministic variant.
JEXBuffer sign(OSSL_LIB_CTX* library, ByteView seed, PreHash preHash, ByteView message, ByteView random);

/// False also for a key or a signature that is malformed.
[[nodiscard]] bool verify(OSSL_LIB_CTX* library, ByteView publicKey, PreHash preHash, ByteView message,
                          ByteView signature);

}  // namespace jex::mldsa
