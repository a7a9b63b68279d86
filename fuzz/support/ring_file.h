// The frame of a key-ring file, as a writer that knows the password makes it. docs/file-formats.md describes
// the format.
#pragma once

#include <string_view>

#include "base/buffer.h"

namespace jex::fuzz {

inline constexpr size_t kRingBlockSize = 16;

/// MD5 of the password and the bytes.
JEXBuffer ringDigest(std::string_view password, ByteView bytes);
/// A header that the password opens.
JEXBuffer ringHeader(std::string_view password);
/// The terminator and the trailer of a ring of these bytes, header and records.
JEXBuffer ringEnd(std::string_view password, ByteView bytes);

/// The path of a file in memory with this content, one for the process.
const char* ringFileWith(ByteView content);

}  // namespace jex::fuzz
