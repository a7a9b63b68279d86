/*
 * Stores bytes in one owned block whose size never exceeds its capacity. Growth beyond the
 * capacity ends in a new block, filled before the old one is cleared, and shrinking ends in
 * truncate(), which does the wiping. Assignment can add the sensitive mark but never removes it.
 */
#include "base/buffer.h"

#include <utility>

#include "base/memory.h"

namespace jex {

JEXBuffer JEXBuffer::secret(ByteView bytes) {
  JEXBuffer buffer(bytes);
  buffer.setSensitiveData();
  return buffer;
}

JEXBuffer& JEXBuffer::operator=(const JEXBuffer& other) {
  sensitive_ |= other.sensitive_;
  if (this != &other) assign(other);
  return *this;
}

JEXBuffer& JEXBuffer::operator=(JEXBuffer&& other) noexcept {
  if (this == &other) return *this;
  clear();
  bytes_ = std::move(other.bytes_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  sensitive_ |= other.sensitive_;
  return *this;
}

void JEXBuffer::assign(ByteView bytes) {
  if (bytes.size() > capacity_) {
    *this = JEXBuffer(bytes);
    return;
  }
  if (bytes.data() != data()) std::copy(bytes.begin(), bytes.end(), data());
  // Takes the longer of the two lengths, so that truncate() can wipe the leftover: when 4 bytes
  // replace 10 in a sensitive buffer, the last 6 are zeroed.
  size_ = std::max(size_, bytes.size());
  truncate(bytes.size());
}

void JEXBuffer::append(ByteView bytes) {
  // The subtraction cannot wrap, as a sum of the sizes could.
  if (bytes.size() > capacity_ - size_) {
    reallocate(std::max(size_ + bytes.size(), 2 * capacity_), bytes);
    return;
  }
  std::copy(bytes.begin(), bytes.end(), end());
  size_ += bytes.size();
}

void JEXBuffer::resize(size_t size) {
  if (size <= size_) {
    truncate(size);
    return;
  }
  reserve(size);
  std::fill(end(), data() + size, 0);
  size_ = size;
}

void JEXBuffer::reserve(size_t capacity) {
  if (capacity > capacity_) reallocate(std::max(capacity, 2 * capacity_), {});
}

void JEXBuffer::truncate(size_t size) noexcept {
  if (sensitive_) jex_memset(data() + size, 0, size_ - size);
  size_ = size;
}

void JEXBuffer::reallocate(size_t capacity, ByteView tail) {
  // Comes first, so that a failed allocation leaves the buffer unchanged.
  auto block = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  const size_t size =
      std::copy(tail.begin(), tail.end(), std::copy(begin(), end(), block.get())) - block.get();
  clear();
  bytes_ = std::move(block);
  size_ = size;
  capacity_ = capacity;
}

}  // namespace jex
