// Most changes of bytes break the lengths around them, and get no further than the outermost reader. So three
// in four mutations change one value at some depth, and write the values around it anew.

#include <random>

#include "asn1/writer.h"
#include "fuzz/support/harness.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace jex::fuzz {
namespace {

bool oneIn(unsigned count, std::minstd_rand& random) { return random() % count == 0; }

JEXBuffer withChangedBytes(ByteView bytes) {
  constexpr size_t kMostGrowth = 128;
  JEXBuffer changed(bytes);
  changed.resize(bytes.size() + kMostGrowth);
  changed.resize(LLVMFuzzerMutate(changed.data(), bytes.size(), changed.size()));
  return changed;
}

/// Strings often hold further values, so they are entered too.
JEXBuffer withChangedValue(ByteView bytes, std::minstd_rand& random) {
  const std::vector<AsnElement> values = valuesOf(bytes);
  if (values.empty() || values.back().encoding.end() != bytes.end() || oneIn(32, random)) {
    return withChangedBytes(bytes);
  }

  const AsnElement* chosen = &values[random() % values.size()];
  if (const AsnElement* other = &values[random() % values.size()];
      other->encoding.size() > chosen->encoding.size()) {
    chosen = other;  // It holds more to change.
  }
  JEXBuffer changed;
  DerWriter writer(changed);
  for (const AsnElement& value : values) {
    if (&value != chosen) {
      writer.add_encoded(value.encoding);
    } else if (oneIn(16, random)) {
      for (unsigned copies = random() % 3; copies > 0; --copies) {
        writer.add_encoded(values[random() % values.size()].encoding);
      }
    } else {
      const size_t start = writer.open(value.tag, value.constructed);
      const size_t unusedBitsCount = value.tag == AsnTag::BitString && value.contents.size() > 1;
      writer.add_encoded(value.contents.first(unusedBitsCount));
      writer.add_encoded(withChangedValue(value.contents.subspan(unusedBitsCount), random));
      writer.close(start);
    }
  }
  return changed;
}

}  // namespace
}  // namespace jex::fuzz

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  using namespace jex::fuzz;
  std::minstd_rand random(seed);
  if (!oneIn(4, random)) {
    const jex::JEXBuffer changed = withChangedValue({data, size}, random);
    if (changed.size() <= maxSize) return std::ranges::copy(changed, data).out - data;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
