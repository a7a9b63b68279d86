// Numbers on their way between DER and libcrypto. Call these inside a LibcryptoScope.
#pragma once

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <vector>

#include "jexlyr/crypto/libcrypto.h"

namespace jex {

/// No key has longer numbers than libcrypto's largest RSA modulus.
constexpr size_t kMaxNumberSize = 16384 / 8;

/// From big-endian bytes.
BigNumber toNumber(ByteView magnitude);
/// The same, marked for arithmetic in constant time.
BigNumber toSecretNumber(ByteView magnitude);

/// A number of a key as big-endian bytes, which for an EC private value are as many as the curve's order has
/// and otherwise begin with zeros. Sensitive.
JEXBuffer numberOf(const EVP_PKEY* key, const char* name);

/// Named values for libcrypto. Names and texts must outlive it; its copies of numbers are wiped.
class Params {
 public:
  Params& number(const char* name, ByteView magnitude);
  Params& text(const char* name, const char* value);

  /// Far cheaper than libcrypto's decoders. Throws CryptoError::InvalidKey.
  Pkey toKey(const char* algorithm, int selection);

 private:
  std::vector<OSSL_PARAM> params_;
  std::vector<JEXBuffer> numbers_;
};

}  // namespace jex
