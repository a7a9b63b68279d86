/*
 * Converts text between the character sets of the ASN.1 string types, one character at a time.
 * takeCharacter() decodes a character from the source, canHold() asks whether the target type
 * admits it, and putCharacter() encodes it; transcode() runs the three in a loop and stops at the
 * first refusal. Ill-formed input travels as the marker kIllFormed, which canHold() refuses for
 * every type. The string classes use this to set their contents and to give them out as UTF-8, IA5
 * or plain C text.
 */
#include "asn1/strings.h"

#include <algorithm>
#include <ostream>

#include "asn1/octets.h"

namespace jex {
namespace {

enum class Charset { Ascii, Latin1, Utf8, Utf16, Utf32 };

// Lies above kLastCharacter, so it cannot be mistaken for a character.
constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr char32_t kFirstBeyondAscii = 0x80;
constexpr char32_t kLastLatin1 = 0xFF;
constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kFirstBeyondBasicPlane = 0x10000;
constexpr char32_t kLastCharacter = 0x10FFFF;
/// By the number of continuation bytes in UTF-8: the least character, and the marks of the leading byte.
constexpr char32_t kLeastUtf8[] = {0, kFirstBeyondAscii, 0x800, kFirstBeyondBasicPlane};
constexpr uint8_t kUtf8Lead[] = {0x00, 0xC0, 0xE0, 0xF0};

// The one-byte types are all read as Latin-1, which is wider than canHold() allows when writing,
// so stray bytes in a received string still decode. No charset means that the tag is not a
// character string.
std::optional<Charset> charsetOf(AsnTag type) {
  switch (type) {
    case AsnTag::Utf8String: return Charset::Utf8;
    case AsnTag::BmpString: return Charset::Utf16;
    case AsnTag::UniversalString: return Charset::Utf32;
    case AsnTag::NumericString:
    case AsnTag::PrintableString:
    case AsnTag::TeletexString:
    case AsnTag::Ia5String:
    case AsnTag::VisibleString: return Charset::Latin1;
    default: return std::nullopt;
  }
}

Charset charsetOf(JEXASNStrRepType representation) {
  switch (representation) {
    case JEXASNStrRepType::BMP: return Charset::Utf16;
    case JEXASNStrRepType::Universal: return Charset::Utf32;
    case JEXASNStrRepType::UTF8: return Charset::Utf8;
    // The remaining representations must be ASCII; a byte from 0x80 up is ill-formed in them.
    default: return Charset::Ascii;
  }
}

ByteView withoutTerminator(ByteView text, JEXASNStrRepType representation) {
  if (representation != JEXASNStrRepType::C) return text;
  // Without a zero the whole view is the text.
  return {text.begin(), std::find(text.begin(), text.end(), 0)};
}

char32_t takeUnit(ByteView& text, size_t size) {
  const ByteView bytes = text.first(std::min(size, text.size()));
  text = text.subspan(bytes.size());
  char32_t unit = 0;
  for (const uint8_t byte : bytes) unit = unit << 8 | byte;
  // A cut-off unit uses up the rest of the text, so callers that loop until it is empty still
  // finish.
  return bytes.size() == size ? unit : kIllFormed;
}

char32_t takeUtf8(ByteView& text) {
  const char32_t lead = takeUnit(text, 1);
  if (lead < kFirstBeyondAscii) return lead;
  size_t more = 3;
  while (lead < kUtf8Lead[more]) --more;
  // A lead from 0x80 to 0xBF is a continuation byte out of place.
  if (more == 0) return kIllFormed;

  // C3 A9 starts as C3 - C0 = 3, and the next byte makes it 0xE9. Leads above F4 are not refused
  // here, but lead to values past kLastCharacter, which takeCharacter() refuses.
  char32_t character = lead - kUtf8Lead[more];
  for (size_t count = 0; count < more; ++count) {
    // The offending byte is not consumed, so it is read again as the start of the next character:
    // C3 41 gives one ill-formed character and then an A.
    if (text.empty() || !continuesUtf8Character(text[0])) return kIllFormed;
    character = withUtf8Continuation(character, takeUnit(text, 1));
  }
  // Refuses overlong forms, such as C0 80 for zero.
  return character < kLeastUtf8[more] ? kIllFormed : character;
}

char32_t takeUtf16(ByteView& text) {
  const char32_t high = takeUnit(text, 2);
  // A low surrogate without a high one also returns here, and takeCharacter() turns it down.
  if (high < kFirstHighSurrogate || high >= kFirstLowSurrogate) return high;
  const char32_t low = takeUnit(text, 2);
  if (low < kFirstLowSurrogate || low > kLastSurrogate) return kIllFormed;
  // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
  return kFirstBeyondBasicPlane + ((high - kFirstHighSurrogate) << 10 | (low - kFirstLowSurrogate));
}

/// Takes at least one byte off a text that is not empty.
char32_t takeCharacter(ByteView& text, Charset charset) {
  const char32_t character = charset == Charset::Utf8    ? takeUtf8(text)
                             : charset == Charset::Utf16 ? takeUtf16(text)
                                                         : takeUnit(text, charset == Charset::Utf32 ? 4 : 1);
  // Surrogates are no characters in any charset; this catches those written in UTF-8 or UTF-32.
  const bool isSurrogate = character >= kFirstHighSurrogate && character <= kLastSurrogate;
  const char32_t last = charset == Charset::Ascii ? kFirstBeyondAscii - 1 : kLastCharacter;
  return isSurrogate || character > last ? kIllFormed : character;
}

bool isVisible(char32_t character) { return character >= ' ' && character <= '~'; }

/// X.680, 41.
bool canHold(AsnTag type, char32_t c) {
  const bool isDigit = c >= '0' && c <= '9';
  switch (type) {
    case AsnTag::NumericString: return isDigit || c == ' ';
    case AsnTag::PrintableString:
      return isDigit || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
             std::u32string_view(U" '()+,-./:=?").find(c) != std::u32string_view::npos;
    case AsnTag::VisibleString: return isVisible(c);
    case AsnTag::Ia5String: return c < kFirstBeyondAscii;
    case AsnTag::TeletexString: return c <= kLastLatin1;
    // The Unicode types take every well-formed character. The cases above need no test for
    // kIllFormed, since it lies outside their ranges.
    default: return c != kIllFormed;
  }
}

template <class Put>
void putCharacter(char32_t character, Charset charset, const Put& put) {
  // Writes the high byte first, the order in which takeUnit() reads.
  const auto putUnit = [&](char32_t unit, int size) {
    while (size-- > 0) put(static_cast<uint8_t>(unit >> 8 * size));
  };
  if (charset == Charset::Utf8) {
    int more = 3;
    while (character < kLeastUtf8[more]) --more;
    // The lead takes the bits above the continuation bytes, which carry six each: 0x20AC needs
    // two, giving E2 82 AC.
    putUnit(kUtf8Lead[more] | character >> 6 * more, 1);
    while (more-- > 0) putUnit(0x80 | (character >> 6 * more & 0x3F), 1);
  } else if (charset == Charset::Utf16 && character >= kFirstBeyondBasicPlane) {
    putUnit(kFirstHighSurrogate + ((character - kFirstBeyondBasicPlane) >> 10), 2);
    // Subtracting 0x10000 would not change the low ten bits, so they come straight from the
    // character.
    putUnit(kFirstLowSurrogate + (character & 0x3FF), 2);
  } else {
    putUnit(character, charset == Charset::Utf32 ? 4 : charset == Charset::Utf16 ? 2 : 1);
  }
}

/// Hands `put` the bytes of the text as a string of `type`.
template <class Put>
AsnStatus transcode(ByteView text, Charset from, AsnTag type, const Put& put) {
  // Throws if `type` is not a character string, so callers must pass one that is.
  const Charset to = charsetOf(type).value();
  while (!text.empty()) {
    const char32_t character = takeCharacter(text, from);
    // By now `put` has received the characters before this one, so callers collect the output
    // apart and drop it on failure.
    if (!canHold(type, character)) return AsnStatus::InvalidCharacter;
    putCharacter(character, to, put);
  }
  return AsnStatus::Ok;
}

AsnStatus transcodeToText(ByteView text, Charset from, AsnTag type, JEXString& out) {
  const auto isAscii = [](uint8_t byte) { return byte < kFirstBeyondAscii; };
  // ASCII bytes are the same in the one-byte charsets, UTF-8 and IA5, the only targets asked for
  // here. The wide charsets must be left out: 00 41 passes the byte test but is a single
  // character.
  if (from != Charset::Utf16 && from != Charset::Utf32 && std::all_of(text.begin(), text.end(), isAscii)) {
    out = asText(text);
    return AsnStatus::Ok;
  }
  JEXString converted;
  JEX_ASN_TRY(transcode(text, from, type, [&](uint8_t byte) { converted += static_cast<char>(byte); }));
  // Assigned only on success, so a failure leaves `out` as it was.
  out = std::move(converted);
  return AsnStatus::Ok;
}

}  // namespace

AsnStatus convertToUtf8(ByteView text, JEXASNStrRepType representation, JEXString& utf8) {
  return transcodeToText(withoutTerminator(text, representation), charsetOf(representation),
                         AsnTag::Utf8String, utf8);
}

AsnStatus stringToUtf8(AsnTag type, ByteView contents, JEXString& utf8) {
  const auto charset = charsetOf(type);
  return charset ? transcodeToText(contents, *charset, AsnTag::Utf8String, utf8) : AsnStatus::UnexpectedTag;
}

bool isUtf8(std::string_view text) { return fitsStringType(text, AsnTag::Utf8String); }

bool fitsStringType(std::string_view utf8, AsnTag type) {
  // Discards the output and keeps the verdict. Ill-formed UTF-8 fits no type, and empty text fits
  // each string type.
  return transcode(asBytes(utf8), Charset::Utf8, type, [](uint8_t) {}) == AsnStatus::Ok;
}

AsnStatus JEXASNCharString::set_text(ByteView text, JEXASNStrRepType representation) {
  return set_text_as(get_tag(), text, representation);
}

AsnStatus JEXASNCharString::set_text_as(AsnTag type, ByteView text, JEXASNStrRepType representation) {
  JEXBuffer contents = new_buffer();
  // Only a first guess, since the converted text may be longer.
  contents.reserve(text.size());
  JEX_ASN_TRY(transcode(withoutTerminator(text, representation), charsetOf(representation), type,
                        [&](uint8_t byte) { contents.append(byte); }));
  // Contents and tag change together after the conversion has succeeded; the tag decides how the
  // contents are decoded later.
  set_contents(contents);
  set_tag(type);
  return AsnStatus::Ok;
}

AsnStatus JEXASNCharString::get_value_IA5(JEXString& text) const {
  if (!is_present()) return AsnStatus::NoValue;
  return transcodeToText(get_value(), charsetOf(get_tag()).value(), AsnTag::Ia5String, text);
}

JEXString JEXASNCharString::get_value_C(char substitute) const {
  JEXString text;
  const Charset charset = charsetOf(get_tag()).value();
  for (ByteView rest = get_value(); !rest.empty();) {
    const char32_t character = takeCharacter(rest, charset);
    // Does not fail: control characters, those beyond ASCII and ill-formed ones each become one
    // substitute. The BMPString 00 41 00 E9 gives an A and a substitute.
    text += isVisible(character) ? static_cast<char>(character) : substitute;
  }
  return text;
}

void JEXASNCharString::dump(std::ostream& out) const {
  if (!is_secure()) out << get_value_C();
}

AsnStatus JEXASNDirectoryString::convert2IA5() {
  // A separate copy, so the conversion does not read from the contents that it replaces. Any
  // character beyond ASCII leaves the string and its type unchanged.
  JEXString text;
  JEX_ASN_TRY(get_value_IA5(text));
  return set_text_as(AsnTag::Ia5String, asBytes(text), JEXASNStrRepType::IA5);
}

bool JEXASNDirectoryString::check_type(AsnTag tag) const { return charsetOf(tag).has_value(); }

AsnStatus JEXASNDirectoryString::decode_value(const AsnElement& element, AsnStorage& storage) {
  // Several types are admitted, so the tag that was read must be kept: the getters choose the
  // charset by it.
  set_tag(element.tag);
  return JEXASNCharString::decode_value(element, storage);
}

}  // namespace jex
