#include "asn1/writer.h"

#include <algorithm>
#include <vector>

#include "asn1/octets.h"

namespace jex {
namespace {

std::array<uint8_t, 8> bigEndian(uint64_t number) {
  std::array<uint8_t, 8> digits{};
  for (auto digit = digits.rbegin(); number != 0; ++digit, number >>= 8)
    *digit = static_cast<uint8_t>(number);
  return digits;
}

}  // namespace

void DerWriter::add(AsnTag tag, ByteView contents) {
  const size_t start = open(tag, false);
  out_.append(contents);
  close(start);
}

void DerWriter::add_integer(int64_t value) {
  add(AsnTag::Integer, minimalInteger(bigEndian(static_cast<uint64_t>(value))));
}

void DerWriter::add_unsigned(ByteView magnitude) {
  const ByteView digits = withoutLeadingZeros(magnitude);
  const size_t start = open(AsnTag::Integer, false);
  if (digits.empty() || (digits[0] & kSignBit)) out_.append(0);
  out_.append(digits);
  close(start);
}

void DerWriter::add_bit_string(ByteView bytes, uint8_t unusedBits) {
  const size_t start = open(AsnTag::BitString, false);
  out_.append(unusedBits);
  out_.append(bytes);
  close(start);
}

size_t DerWriter::open(AsnTag tag, bool constructed) {
  constexpr size_t kSmallestBlock = 64;  // Spares a new buffer its first few steps of growth.
  out_.reserve(kSmallestBlock);

  const uint32_t tagClass = static_cast<uint32_t>(tag) >> kTagClassShift;
  const uint32_t number = static_cast<uint32_t>(tag) & ((1U << kTagClassShift) - 1);
  out_.append(static_cast<uint8_t>(tagClass << kClassShift | (constructed ? kConstructed : 0) |
                                   std::min<uint32_t>(number, kHighTagNumber)));
  if (number >= kHighTagNumber) putBase128(number, [this](uint8_t digit) { out_.append(digit); });
  out_.append(0);
  return out_.size();
}

void DerWriter::close(size_t start) {
  const size_t length = out_.size() - start;
  if (length < kLongLength) {
    out_[start - 1] = static_cast<uint8_t>(length);
    return;
  }
  const auto number = bigEndian(length);
  const ByteView digits = withoutLeadingZeros(number);
  out_[start - 1] = static_cast<uint8_t>(kLongLength | digits.size());
  out_.resize(out_.size() + digits.size());
  uint8_t* const contents = out_.data() + start;
  std::copy_backward(contents, contents + length, out_.end());
  std::copy(digits.begin(), digits.end(), contents);
}

void DerWriter::sort_from(size_t start) {
  std::vector<std::string_view> values;
  for (JEXASNCBuffer reader(out_.get().subspan(start)); !reader.at_end();) {
    values.push_back(asText(reader.take().encoding));
  }
  if (std::is_sorted(values.begin(), values.end())) return;

  std::sort(values.begin(), values.end());
  JEXBuffer sorted = JEXBuffer::secret();
  for (const std::string_view value : values) sorted.append(asBytes(value));
  std::copy(sorted.begin(), sorted.end(), out_.data() + start);
}

}  // namespace jex
