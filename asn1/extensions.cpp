#include "asn1/extensions.h"

namespace jex {

void JEXASNXKeyUsage::set_value(uint32_t mask) {
  set_bits({}, 0);
  for (size_t bit = 0; mask != 0; ++bit, mask >>= 1) {
    if (mask & 1) set_bit(bit);
  }
}

}  // namespace jex
