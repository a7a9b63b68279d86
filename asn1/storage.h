#pragma once

#include <memory_resource>
#include <vector>

#include "base/buffer.h"

namespace jex {

/// All the memory of a value that came in at one object: its bytes, and the elements of the lists in it. Not
/// for use outside the layer.
class AsnStorage {
 public:
  explicit AsnStorage(JEXBuffer bytes = {})
      : bytes_(std::move(bytes)), arena_(firstBlockSize(bytes_.size()), std::pmr::new_delete_resource()) {}

  ByteView bytes() const { return bytes_; }
  /// Holds only nodes, never values, so there is nothing in it to wipe.
  std::pmr::memory_resource* arena() { return &arena_; }

  /// Room for a string that was read in segments.
  JEXBuffer& add_buffer() {
    return joined_.emplace_back(bytes_.isSensitive() ? JEXBuffer::secret() : JEXBuffer());
  }

 private:
  /// Enough for the names and extensions of most certificates. The block is allocated on first use.
  static size_t firstBlockSize(size_t byteCount) {
    constexpr size_t kNodeBytesPerByte = 8;
    constexpr size_t kLeastBlock = 1024;
    constexpr size_t kLargestFirstBlock = 8192;
    return std::clamp(byteCount * kNodeBytesPerByte, kLeastBlock, kLargestFirstBlock);
  }

  JEXBuffer bytes_;
  std::vector<JEXBuffer> joined_;
  std::pmr::monotonic_buffer_resource arena_;
};

}  // namespace jex
