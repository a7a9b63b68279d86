// The hash functions of the lattice algorithms. Whatever they give is marked sensitive.
#pragma once

#include <initializer_list>

#include "base/buffer.h"
#include "jexlyr/crypto/libcrypto.h"

namespace jex::pq {

/// Byte strings that are hashed as one.
using Concatenation = std::initializer_list<ByteView>;

class Hash {
 public:
  Hash(OSSL_LIB_CTX* library, const char* name);

  /// For a function with a fixed output size.
  JEXBuffer digest(Concatenation input) const;
  /// For SHAKE.
  JEXBuffer expand(Concatenation input, size_t size) const;

 private:
  Owned<EVP_MD, EVP_MD_free> algorithm_;
};

/// The endless output of SHAKE. OpenSSL 3.0 squeezes only once, so a stream that is read beyond
/// `expectedSize` starts over with a longer output, of which the shorter is a prefix.
class ShakeStream {
 public:
  ShakeStream(const Hash& shake, Concatenation input, size_t expectedSize);

  uint8_t next() {
    if (position_ == output_.size()) output_ = shake_.expand({input_}, 2 * position_);
    return output_[position_++];
  }

  /// The next `size` bytes as a little-endian number.
  uint64_t nextNumber(unsigned size) {
    uint64_t number = 0;
    for (unsigned i = 0; i < size; ++i) number |= uint64_t{next()} << 8 * i;
    return number;
  }

 private:
  const Hash& shake_;
  JEXBuffer input_ = JEXBuffer::secret();
  JEXBuffer output_;
  size_t position_ = 0;
};

}  // namespace jex::pq
