// Encodings written as hexadecimal text.
#pragma once

#include "asn1/utility.h"
#include "support/workspace.h"

namespace jex {
inline void PrintTo(AsnStatus status, std::ostream* out) {
  *out << std::hex << static_cast<uint32_t>(status);
}
}  // namespace jex

namespace jex::test {

/// Blanks are for the reader.
inline JEXBuffer fromHex(std::string digits) {
  std::erase(digits, ' ');
  return JEXUtility::hexStringToBinary(digits);
}

inline JEXBuffer der(const JEXASNObject& object) { return JEXASNUtility::getDEREncoding(object); }

template <class T>
AsnStatus statusOfReading(ByteView encoding) {
  return T().read_all(encoding);
}

}  // namespace jex::test
