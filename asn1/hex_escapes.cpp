#include "asn1/hex_escapes.h"

#include "asn1/strings.h"

namespace jex::JEXUtility {
namespace {

constexpr size_t kEscapeLength = 3;

/// The character beyond ASCII whose escapes begin the text, or nothing.
JEXString escapedCharacter(std::string_view text) {
  constexpr size_t kLongestCharacter = 4;
  JEXString character;
  for (; text.starts_with('\\') && character.size() < kLongestCharacter; text.remove_prefix(kEscapeLength)) {
    const JEXBuffer byte = hexStringToBinary(text.substr(1, 2));
    if (byte.empty() || byte[0] < 0x80) break;
    character += asText(byte);
    if (jex::isUtf8(character)) return character;
  }
  return {};
}

}  // namespace

JEXString hexDecode(std::string_view text) {
  JEXString decoded;
  while (!text.empty()) {
    if (const JEXString character = escapedCharacter(text); !character.empty()) {
      decoded += character;
      text.remove_prefix(character.size() * kEscapeLength);
    } else {
      // An escaped backslash begins no escape.
      const std::string_view plain = text.substr(0, text.starts_with("\\\\") ? 2 : 1);
      decoded += plain;
      text.remove_prefix(plain.size());
    }
  }
  return decoded;
}

}  // namespace jex::JEXUtility
