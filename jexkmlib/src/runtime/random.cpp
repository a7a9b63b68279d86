#include "runtime/random.h"

#include "jexkm/runtime.h"
#include "jexlyr/crypto/utility.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

constexpr unsigned kPrintableCount = '~' - ' ' + 1;

/// The work on one number grows with the square of its length, so a longer text is made from several.
constexpr size_t kLongestNumber = 256;

/// Divides a little-endian number in place, and answers the remainder.
unsigned divide(std::span<uint8_t> number, unsigned divisor) {
  unsigned remainder = 0;
  for (auto byte = number.rbegin(); byte != number.rend(); ++byte) {
    const unsigned dividend = remainder << 8 | *byte;
    *byte = static_cast<uint8_t>(dividend / divisor);
    remainder = dividend % divisor;
  }
  return remainder;
}

/// Writes a character for each byte: the lowest digits, in base 95, of the number that the bytes make.
void writePrintable(std::span<uint8_t> random, char* out) {
  while (!random.empty()) {
    const std::span<uint8_t> number = random.first(std::min(random.size(), kLongestNumber));
    for (size_t i = 0; i < number.size(); ++i)
      *out++ = static_cast<char>(' ' + divide(number, kPrintableCount));
    random = random.subspan(number.size());
  }
  *out = '\0';
}

}  // namespace

JEXBuffer KMLYR_GenerateRandomData(size_t length, ByteView seed) {
  const JEXTraceScope scope("KMLYR_GenerateRandomData()");
  const SharedFactory factory = processFactory();
  if (!factory) {
    traceDetail("kryAlgFactoryPtr NULL");
    throw JEXException(GeneralError::InvalidArgument);
  }
  return JEXKRYUtility::generateRandomData(length, seed, factory.get());
}

}  // namespace jex

using namespace jex;

int JEXKM_GenerateRandomData(int length, char* out) {
  return exportEntry("JEXKM_GenerateRandomData", [&] {
    if (!out) return JEXKM_ERR_NULL_PARAMETER;
    if (length < 0) return JEXKM_ERR_PARAMETER;
    JEXBuffer random = KMLYR_GenerateRandomData(length);
    writePrintable(random, out);
    return JEXKM_OK;
  });
}
