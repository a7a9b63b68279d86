#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace jex {

/// Bytes that someone else owns.
using ByteView = std::span<const uint8_t>;

inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// Not in constant time: for public data only.
inline bool sameBytes(ByteView a, ByteView b) { return asText(a) == asText(b); }

/// The whole bytes that hold a number of `bits` bits.
constexpr size_t bytesForBits(size_t bits) { return (bits + 7) / 8; }

/// Owned bytes. A sensitive buffer wipes whatever memory it lets go of, and passes the mark on to its copies.
class JEXBuffer {
 public:
  JEXBuffer() = default;
  explicit JEXBuffer(ByteView bytes) { append(bytes); }
  /// `size` zeros.
  explicit JEXBuffer(size_t size) { resize(size); }
  /// A sensitive copy of `bytes`.
  static JEXBuffer secret(ByteView bytes = {});

  JEXBuffer(const JEXBuffer& other) : sensitive_(other.sensitive_) { append(other); }
  JEXBuffer(JEXBuffer&& other) noexcept { *this = std::move(other); }
  JEXBuffer& operator=(const JEXBuffer& other);
  JEXBuffer& operator=(JEXBuffer&& other) noexcept;
  ~JEXBuffer() { clear(); }

  void setSensitiveData() { sensitive_ = true; }
  bool isSensitive() const { return sensitive_; }

  ByteView get() const { return {data(), size_}; }
  size_t getLength() const { return size_; }

  // The members of a contiguous range, by which a buffer converts to a ByteView.
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t index) { return std::span(data(), size_)[index]; }
  uint8_t operator[](size_t index) const { return get()[index]; }

  /// `bytes` may be part of this buffer.
  void assign(ByteView bytes);
  void append(ByteView bytes);
  void append(uint8_t byte) { append(ByteView(&byte, 1)); }
  /// Cuts the buffer, or pads it with zeros.
  void resize(size_t size);
  void reserve(size_t capacity);
  void clear() noexcept { truncate(0); }

  /// Negative, 0 or positive, in the order of unsigned bytes. Not in constant time.
  int compare(ByteView other) const { return asText(get()).compare(asText(other)); }
  friend bool operator==(const JEXBuffer& a, const JEXBuffer& b) { return sameBytes(a.get(), b.get()); }

 private:
  void truncate(size_t size) noexcept;
  /// Moves to a new block, with `tail` appended before the old block goes.
  void reallocate(size_t capacity, ByteView tail);

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool sensitive_ = false;
};

}  // namespace jex
