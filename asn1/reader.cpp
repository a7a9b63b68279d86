/*
 * Splits BER bytes into values without copying them. readHeader() decodes tag and length and makes
 * sure that the contents are there; for an indefinite length, measureIndefinite() then looks for
 * the end. JEXASNCBuffer::read() joins the two and moves the position, and the other methods that
 * take a value build on it, adding a demand on the tag or form and turning a status into an
 * exception. The views in an element last only as long as the bytes beneath them.
 */
#include "asn1/reader.h"

#include "asn1/octets.h"

namespace jex {
namespace {

/// The identifier and length octets of a value.
struct Header {
  AsnTag tag = AsnTag::None;
  bool constructed = false;
  bool indefinite = false;
  size_t size = 0;    ///< Of the header itself.
  size_t length = 0;  ///< Of the contents, all of which are there.
};

AsnStatus readHighTagNumber(ByteView bytes, size_t& position, uint32_t& number) {
  constexpr int kMostDigits = 4;  // 28 bits, which fit an AsnTag.
  number = 0;
  for (int digit = 0; digit < kMostDigits; ++digit) {
    if (position == bytes.size()) return AsnStatus::Truncated;
    const uint8_t octet = bytes[position++];
    number = number << kBase128DigitBits | (octet & ~kMoreOctets);
    // Zero after a digit means a padded number, which is refused.
    if (number == 0) return AsnStatus::InvalidTag;
    // Numbers below kHighTagNumber belong in the short form, so each tag has one spelling here: 1F
    // is taken, 1E is not.
    if (!(octet & kMoreOctets)) return number < kHighTagNumber ? AsnStatus::InvalidTag : AsnStatus::Ok;
  }
  return AsnStatus::InvalidTag;
}

AsnStatus readHeader(ByteView bytes, Header& header) {
  if (bytes.empty()) return AsnStatus::Truncated;
  size_t position = 1;
  uint32_t number = bytes[0] & kHighTagNumber;
  if (number == kHighTagNumber) JEX_ASN_TRY(readHighTagNumber(bytes, position, number));
  header.tag = makeTag(bytes[0] >> kClassShift, number);
  header.constructed = (bytes[0] & kConstructed) != 0;
  // Universal tag 0 marks the end of contents, so it cannot start a value.
  if (header.tag == AsnTag::None) return AsnStatus::InvalidTag;

  if (position == bytes.size()) return AsnStatus::Truncated;
  const uint8_t first = bytes[position++];
  header.indefinite = first == kLongLength;
  // A primitive value has no inner values by which to find its end.
  if (header.indefinite && !header.constructed) return AsnStatus::InvalidLength;
  header.length = first < kLongLength ? first : 0;
  if (first > kLongLength) {
    // The first octet counts the length octets that follow: 82 01 00 means two of them and a
    // length of 256. More than a size_t holds are refused, even if they are leading zeros.
    const size_t digits = first - kLongLength;
    if (digits > sizeof(size_t)) return AsnStatus::InvalidLength;
    if (digits > bytes.size() - position) return AsnStatus::Truncated;
    for (const uint8_t digit : bytes.subspan(position, digits)) header.length = header.length << 8 | digit;
    position += digits;
  }
  header.size = position;
  // Compares with what is left instead of adding to position, which a huge length could overflow.
  // An indefinite length passes as 0 and must still be measured.
  return header.length <= bytes.size() - position ? AsnStatus::Ok : AsnStatus::Truncated;
}

/// How many of `bytes` come before the end-of-contents octets of the value that they lie in.
AsnStatus measureIndefinite(ByteView bytes, size_t& length) {
  size_t position = 0;
  // Counts open indefinite values instead of recursing. For 04 01 AA 00 00 the position goes to 3,
  // then 5, and the length is 5 - 2 = 3.
  for (int depth = 1; depth > 0;) {
    const ByteView rest = bytes.subspan(position);
    if (JEXASNCBuffer(rest).check_EOC()) {
      position += kEndOfContentsSize;
      --depth;
      continue;
    }
    Header header;
    if (rest.size() < kEndOfContentsSize) return AsnStatus::Truncated;
    JEX_ASN_TRY(readHeader(rest, header));
    if (header.indefinite && ++depth > kMaxAsnDepth) return AsnStatus::TooDeep;
    // Skips a definite value whole, but only the header of an indefinite one, whose length is 0
    // here, so that its contents are scanned next.
    position += header.size + header.length;
  }
  length = position - kEndOfContentsSize;
  return AsnStatus::Ok;
}

}  // namespace

AsnStatus AsnElement::append_octets(JEXBuffer& out) const {
  // The segments of every character string are OCTET STRINGs too (X.690, 8.23.6).
  return forEachSegment(*this, AsnTag::OctetString, [&](ByteView segment) {
    out.append(segment);
    return AsnStatus::Ok;
  });
}

AsnStatus JEXASNCBuffer::read(AsnElement& element) {
  Header header;
  JEX_ASN_TRY(readHeader(rest_, header));
  if (header.indefinite) JEX_ASN_TRY(measureIndefinite(rest_.subspan(header.size), header.length));

  const size_t size = header.size + header.length + (header.indefinite ? kEndOfContentsSize : 0);
  // The encoding includes the end-of-contents octets and the contents do not. Both are assigned
  // only after every check, so a failure leaves `element` untouched too.
  element = {header.tag, header.constructed, rest_.first(size), rest_.subspan(header.size, header.length)};
  rest_ = rest_.subspan(size);
  return AsnStatus::Ok;
}

AsnElement JEXASNCBuffer::take() {
  AsnElement element;
  check(read(element));
  return element;
}

AsnElement JEXASNCBuffer::take(AsnTag tag) {
  if (const auto element = take_if(tag)) return *element;
  // take_if() did not move, so at_end() still tells a missing value from a different one.
  throw JEXASNException(at_end() ? AsnStatus::NoValue : AsnStatus::UnexpectedTag);
}

std::optional<AsnElement> JEXASNCBuffer::take_if(AsnTag tag) {
  if (at_end()) return std::nullopt;
  // Reads ahead on a copy, which replaces this reader only if the tag matches. A malformed value
  // throws whatever its tag.
  JEXASNCBuffer ahead = *this;
  const AsnElement element = ahead.take();
  if (element.tag != tag) return std::nullopt;
  *this = ahead;
  return element;
}

JEXASNCBuffer JEXASNCBuffer::enter(AsnTag tag) {
  const AsnElement element = take(tag);
  // By now take() has moved past the value, so this failure, unlike a wrong tag, does not leave
  // the position where it was.
  if (!element.constructed) throw JEXASNException(AsnStatus::Malformed);
  return JEXASNCBuffer(element.contents);
}

ByteView JEXASNCBuffer::take_contents(AsnTag tag) {
  const AsnElement element = take(tag);
  if (element.constructed) throw JEXASNException(AsnStatus::Malformed);
  return element.contents;
}

JEXBuffer JEXASNCBuffer::take_octets(AsnTag tag) {
  // Sensitive, since the reader cannot know what it is reading.
  JEXBuffer octets = JEXBuffer::secret();
  check(take(tag).append_octets(octets));
  return octets;
}

int64_t JEXASNCBuffer::take_integer() { return integerValue(take_contents(AsnTag::Integer)); }

void JEXASNCBuffer::expect_end() const {
  if (!at_end()) throw JEXASNException(AsnStatus::TrailingData);
}

int64_t integerValue(ByteView contents) {
  if (contents.empty()) throw JEXASNException(AsnStatus::Malformed);
  // Padding goes first, so a small number in nine or more octets still fits.
  const ByteView digits = minimalInteger(contents);
  if (digits.size() > sizeof(int64_t)) throw JEXASNException(AsnStatus::OutOfRange);

  // Starting from all ones extends the sign: FF 7F becomes -129.
  uint64_t value = (digits[0] & kSignBit) ? ~uint64_t{0} : 0;
  for (const uint8_t digit : digits) value = value << 8 | digit;
  return static_cast<int64_t>(value);
}

}  // namespace jex
