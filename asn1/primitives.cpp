/*
 * Holds the simple ASN.1 values as a view of their contents octets plus a flag for presence.
 * Setters build octets in a buffer, give it to own() and hold() the view that comes back; decoding
 * holds a view of the bytes read, or of a buffer in AsnStorage when segments had to be joined.
 * Getters work the number, bits or arcs out of the octets at each call. Decoding runs
 * check_contents() before hold(), and the getters lean on what it has established.
 */
#include "asn1/primitives.h"

#include <charconv>
#include <limits>
#include <ostream>

#include "asn1/octets.h"
#include "asn1/storage.h"
#include "asn1/writer.h"

namespace jex {
namespace {

/// Far beyond any identifier in use. Turning an arc into decimal takes quadratic time, hence a limit.
constexpr size_t kMaxOidSize = 256;
constexpr uint32_t kLastRoot = 2;

/// Takes the digits of one number in base 128 off the front of a valid identifier.
ByteView takeArc(ByteView& contents) {
  // Nothing here bounds the loop: it relies on an octet with kMoreOctets clear, which
  // check_contents() demands at the end.
  size_t size = 1;
  while (contents[size - 1] & kMoreOctets) ++size;
  const ByteView digits = contents.first(size);
  contents = contents.subspan(size);
  return digits;
}

// The first two arcs share one number, root times kArcsPerRoot plus the second arc. Only root 2
// leaves the second arc unbounded, so a number of several octets belongs to it, and a large single
// octet is capped to it: with 40 arcs per root, 120 is 2.40, not 3.0.
uint32_t rootOf(ByteView firstArc) {
  return firstArc.size() > 1 ? kLastRoot : std::min(firstArc[0] / kArcsPerRoot, kLastRoot);
}

/// Appends `arc` minus `offset` in decimal. Arcs have no bound: those under 2.25 are UUIDs.
void appendDecimal(JEXString& text, ByteView arc, int offset) {
  constexpr int kTen = 10;
  JEXString digits(1, 0);  // The least significant first.
  // Each round multiplies the decimal number by 128 and adds the next octet's seven bits. For 86
  // 48 the digits become 6, then 6 * 128 + 72 = 840, stored as 0, 4, 8.
  for (const uint8_t octet : arc) {
    int carry = octet & ~kMoreOctets;
    for (char& digit : digits) {
      carry += digit << kBase128DigitBits;
      digit = static_cast<char>(carry % kTen);
      carry /= kTen;
    }
    for (; carry != 0; carry /= kTen) digits += static_cast<char>(carry % kTen);
  }
  // Subtracts in decimal with a borrow, which is carried in `offset`. For 1079 - 80 the digits 9,
  // 7, 0, 1 become 9, 9, 9, 0, and the zero on top is dropped to give 999. The arc must not be
  // less than the offset, which rootOf() ensures.
  for (char& digit : digits) {
    const int difference = digit - offset % kTen;
    offset = offset / kTen + (difference < 0);
    digit = static_cast<char>((difference + kTen) % kTen);
  }
  while (digits.size() > 1 && digits.back() == 0) digits.pop_back();
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) text += static_cast<char>('0' + *digit);
}

// Recurses into constructed values only; the contents of primitive ones are not examined. With the
// outermost value at depth 1, a constructed value at depth 33 is refused.
AsnStatus checkWellFormed(const AsnElement& element, int depth) {
  if (!element.constructed) return AsnStatus::Ok;
  if (depth > kMaxAsnDepth) return AsnStatus::TooDeep;
  for (JEXASNCBuffer reader(element.contents); !reader.at_end();) {
    AsnElement inner;
    JEX_ASN_TRY(reader.read(inner));
    JEX_ASN_TRY(checkWellFormed(inner, depth + 1));
  }
  return AsnStatus::Ok;
}

// Bit 0 is the top bit of its byte: bit 9 gives 0x40, for the second byte.
constexpr uint8_t maskOfBit(size_t bit) { return static_cast<uint8_t>(0x80 >> bit % 8); }

}  // namespace

void JEXASNPrimitive::set_contents(ByteView contents) {
  JEXBuffer copy = new_buffer();
  copy.append(contents);
  hold(own(std::move(copy)));
  mark_value_valid();
}

// The encoding still has its tag and length, so the reader finds where the contents start: 02 01
// 05 leaves a view of 05 inside the owned buffer.
void JEXASNPrimitive::set_written(JEXBuffer encoding) {
  hold(JEXASNCBuffer(own(std::move(encoding))).take().contents);
  mark_value_valid();
}

// Keeps a view, not a copy, so the bytes must outlive it. The flag is separate because empty
// contents can be a value, as in NULL or an empty string.
void JEXASNPrimitive::hold(ByteView contents) {
  contents_ = contents;
  hasValue_ = true;
}

ByteView JEXASNPrimitive::required_contents() const {
  if (!hasValue_) throw JEXASNException(AsnStatus::NoValue);
  return contents_;
}

AsnStatus JEXASNPrimitive::join_segments(const AsnElement& /*element*/, JEXBuffer& /*out*/) const {
  return AsnStatus::Malformed;
}

AsnStatus JEXASNPrimitive::decode_value(const AsnElement& element, AsnStorage& storage) {
  ByteView contents = element.contents;
  if (element.constructed) {
    JEXBuffer& joined = storage.add_buffer();
    JEX_ASN_TRY(join_segments(element, joined));
    contents = joined;
  }
  // Joined and primitive contents pass the same check, and a refusal comes before hold(), so the
  // former contents stay.
  if (!check_contents(contents)) return AsnStatus::Malformed;
  hold(contents);
  return AsnStatus::Ok;
}

AsnStatus JEXASNPrimitive::encode_value(AsnTag tag, JEXBuffer& out) const {
  if (!hasValue_) return AsnStatus::NoValue;
  DerWriter(out).add(tag, contents_);
  return AsnStatus::Ok;
}

void JEXASNPrimitive::emptyi() {
  contents_ = {};
  hasValue_ = false;
}

void JEXASNBoolean::set_value(bool value) {
  // DER writes TRUE as FF, though get_value() takes any octet but zero as true.
  const uint8_t contents[] = {value ? uint8_t{0xFF} : uint8_t{0x00}};
  set_contents(contents);
}

// Does not ask for a value first, so a NULL that was never set can be written.
AsnStatus JEXASNNull::encode_value(AsnTag tag, JEXBuffer& out) const {
  DerWriter(out).add(tag, {});
  return AsnStatus::Ok;
}

void JEXASNInteger::set_value(int64_t value) {
  JEXBuffer encoding = new_buffer();
  DerWriter(encoding).add_integer(value);
  set_written(std::move(encoding));
}

void JEXASNInteger::set_unsigned(ByteView magnitude) {
  JEXBuffer encoding = new_buffer();
  DerWriter(encoding).add_unsigned(magnitude);
  set_written(std::move(encoding));
}

void JEXASNBitString::set_bits(ByteView bytes, uint8_t unusedBits) {
  JEXBuffer encoding = new_buffer();
  DerWriter(encoding).add_bit_string(bytes, unusedBits);
  set_written(std::move(encoding));
}

bool JEXASNBitString::check_contents(ByteView contents) const {
  // X.690, 8.6.2: a count of 0 to 7 unused bits leads, and an empty string has none.
  constexpr uint8_t kMostUnusedBits = 7;
  // Keeps get_bit_count() from going below zero: 07 80 is one bit, a lone 00 is the empty string,
  // and a lone 03 is refused.
  return !contents.empty() && contents[0] <= (contents.size() > 1 ? kMostUnusedBits : 0);
}

AsnStatus JEXASNBitString::join_segments(const AsnElement& element, JEXBuffer& out) const {
  // Holds the place of the unused-bit count, which each segment then overwrites. Segments 00 AA
  // and 04 F0 join to 04 AA F0; in the other order the 04 makes the next segment fail.
  out.append(0);
  return forEachSegment(element, AsnTag::BitString, [&](ByteView segment) {
    // X.690, 8.6.4: only the last segment may have unused bits.
    if (!check_contents(segment) || out[0] != 0) return AsnStatus::Malformed;
    out[0] = segment[0];
    out.append(segment.subspan(1));
    return AsnStatus::Ok;
  });
}

void JEXASNNamedBits::set_bit(size_t bit, bool value) {
  JEXBuffer bytes;
  uint8_t unusedBits = 0;
  // Rebuilds the string from its set bits alone, so trailing zeros vanish. Setting bit 5 of an
  // empty value gives the byte 04 with 7 - 5 = 2 unused bits.
  for (size_t index = 0; index < std::max(get_bit_count(), bit + 1); ++index) {
    if (!(index == bit ? value : get_bit(index))) continue;
    bytes.resize(index / 8 + 1);
    bytes[index / 8] |= maskOfBit(index);
    unusedBits = static_cast<uint8_t>(7 - index % 8);
  }
  // Must follow the loop, which still reads the old value through get_bit().
  set_bits(bytes, unusedBits);
}

bool JEXASNNamedBits::get_bit(size_t bit) const {
  return bit < get_bit_count() && (get_value()[bit / 8] & maskOfBit(bit)) != 0;
}

AsnStatus JEXASNObjectID::set_value(std::span<const uint32_t> arcs) {
  // Under roots 0 and 1 a second arc of kArcsPerRoot or more would encode like an arc of the next
  // root.
  if (arcs.size() < 2 || arcs[0] > kLastRoot || (arcs[0] < kLastRoot && arcs[1] >= kArcsPerRoot)) {
    return AsnStatus::InvalidValue;
  }
  JEXBuffer contents;
  putArcs(arcs, [&](uint8_t octet) { contents.append(octet); });
  if (!check_contents(contents)) return AsnStatus::OutOfRange;
  set_contents(contents);
  return AsnStatus::Ok;
}

AsnStatus JEXASNObjectID::set_value(std::string_view text) {
  if (const Oid* named = JEXASNOID::string2oid(text)) {
    set_value(*named);
    return AsnStatus::Ok;
  }
  std::vector<uint32_t> arcs;
  const char* const end = text.data() + text.size();
  // The increment steps over the dot. An empty number, as in "1..2" or after a final dot, fails to
  // parse, and so does an arc beyond 32 bits, even though display() can print one.
  for (const char* next = text.data();; ++next) {
    const std::from_chars_result parsed = std::from_chars(next, end, arcs.emplace_back());
    next = parsed.ptr;
    if (parsed.ec != std::errc() || (next != end && *next != '.')) return AsnStatus::InvalidValue;
    if (next == end) return set_value(arcs);
  }
}

std::vector<uint32_t> JEXASNObjectID::get_value() const {
  std::vector<uint32_t> arcs;
  for (ByteView rest = required_contents(); !rest.empty();) {
    const ByteView digits = takeArc(rest);
    uint64_t offset = 0;
    if (arcs.empty()) offset = uint64_t{arcs.emplace_back(rootOf(digits))} * kArcsPerRoot;
    uint64_t number = 0;
    for (const uint8_t digit : digits) {
      number = number << kBase128DigitBits | (digit & ~kMoreOctets);
      // Testing after each digit also keeps the 64-bit number from overflowing. The offset is
      // allowed on top because it is subtracted before the arc is stored.
      if (number > std::numeric_limits<uint32_t>::max() + offset)
        throw JEXASNException(AsnStatus::OutOfRange);
    }
    arcs.push_back(static_cast<uint32_t>(number - offset));
  }
  return arcs;
}

JEXString JEXASNObjectID::display() const {
  ByteView rest = required_contents();
  const ByteView first = takeArc(rest);
  JEXString text = {static_cast<char>('0' + rootOf(first)), '.'};
  appendDecimal(text, first, static_cast<int>(rootOf(first) * kArcsPerRoot));
  while (!rest.empty()) {
    text += '.';
    appendDecimal(text, takeArc(rest), 0);
  }
  return text;
}

void JEXASNObjectID::dump(std::ostream& out) const {
  if (is_present()) out << display();
}

bool JEXASNObjectID::check_contents(ByteView contents) const {
  // Identifiers are compared by their bytes, so a padded arc (X.690, 8.19.2) would be a disguise.
  bool atArc = true;
  for (const uint8_t octet : contents) {
    // A leading zero digit would give one arc several encodings, as 80 01 and 01.
    if (atArc && octet == kMoreOctets) return false;
    atArc = !(octet & kMoreOctets);
  }
  // atArc is false if the last arc is unfinished, but true for empty contents, hence the separate
  // test.
  return atArc && !contents.empty() && contents.size() <= kMaxOidSize;
}

AsnStatus JEXASNAny::decode_value(const AsnElement& element, AsnStorage& /*storage*/) {
  JEX_ASN_TRY(checkWellFormed(element, 1));
  // Only the tag is stored here; get_value() answers from get_encoding().
  set_tag(element.tag);
  return AsnStatus::Ok;
}

}  // namespace jex
