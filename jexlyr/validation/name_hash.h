#pragma once

#include <cstdint>

#include "base/buffer.h"

namespace jex {

using NameHash = uint32_t;

/// A hash of the DER of a Name that is the same for names that match (RFC 5280, 7.1): it ignores string
/// types, ASCII case, white space, and the order within an RDN. It only narrows a search; equal hashes prove
/// nothing.
NameHash hashName(ByteView name) noexcept;

}  // namespace jex
