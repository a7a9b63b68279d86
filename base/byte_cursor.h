#pragma once

#include <cstdint>
#include <optional>

#include "base/buffer.h"

namespace jex {

/// Reads untrusted bytes from the front, never past their end. A read that does not fit answers none and
/// takes nothing. The cursor views its caller's bytes.
class ByteCursor {
 public:
  /// The widest number that takeNumber() reads.
  static constexpr size_t kMaxNumberWidth = sizeof(uint64_t);

  explicit ByteCursor(ByteView bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }
  size_t remaining() const { return rest_.size(); }

  std::optional<ByteView> take(size_t count) {
    if (count > rest_.size()) return std::nullopt;
    const ByteView taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
  }

  bool skip(size_t count) { return take(count).has_value(); }

  /// The next byte, left in place.
  std::optional<uint8_t> peek() const { return rest_.empty() ? std::nullopt : std::optional(rest_.front()); }

  /// An unsigned number of `width` bytes, most significant first; 0 for no bytes. None for a width beyond
  /// kMaxNumberWidth.
  std::optional<uint64_t> takeNumber(size_t width) {
    if (width > kMaxNumberWidth) return std::nullopt;
    const auto bytes = take(width);
    if (!bytes) return std::nullopt;
    uint64_t number = 0;
    for (const uint8_t byte : *bytes) number = number << 8 | byte;
    return number;
  }

 private:
  ByteView rest_;
};

}  // namespace jex
