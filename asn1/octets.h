// The rules of X.690 that the layer's readers and writers share. Not for use outside the layer.
#pragma once

#include "asn1/oid.h"
#include "asn1/reader.h"

/// Returns any status but Ok.
#define JEX_ASN_TRY(operation)                                                           \
  do {                                                                                   \
    if (const AsnStatus failure = (operation); failure != AsnStatus::Ok) return failure; \
  } while (false)

namespace jex {

constexpr int kClassShift = 6;
constexpr uint8_t kConstructed = 0x20;
constexpr uint8_t kHighTagNumber = 0x1F;
constexpr uint8_t kLongLength = 0x80;  ///< Plus the number of length octets; alone, the indefinite length.
constexpr uint8_t kSignBit = 0x80;
constexpr size_t kEndOfContentsSize = 2;

/// An INTEGER's contents without the octets that only repeat the sign.
inline ByteView minimalInteger(ByteView contents) {
  while (contents.size() > 1 && contents[0] == ((contents[1] & kSignBit) ? 0xFF : 0x00)) {
    contents = contents.subspan(1);
  }
  return contents;
}

inline ByteView withoutLeadingZeros(ByteView digits) {
  while (!digits.empty() && digits[0] == 0) digits = digits.subspan(1);
  return digits;
}

/// Hands `visit` the contents of each primitive segment of a string, until it answers a failure.
template <class Visit>
AsnStatus forEachSegment(const AsnElement& string, AsnTag segmentTag, const Visit& visit, int depth = 1) {
  if (!string.constructed) return visit(string.contents);
  if (depth > kMaxAsnDepth) return AsnStatus::TooDeep;
  for (JEXASNCBuffer segments(string.contents); !segments.at_end();) {
    AsnElement segment;
    JEX_ASN_TRY(segments.read(segment));
    if (segment.tag != segmentTag) return AsnStatus::UnexpectedTag;
    JEX_ASN_TRY(forEachSegment(segment, segmentTag, visit, depth + 1));
  }
  return AsnStatus::Ok;
}

}  // namespace jex
