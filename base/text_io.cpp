#include "base/text_io.h"

#include <arpa/inet.h>

#include <charconv>
#include <istream>
#include <ostream>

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
    if (isUtf8(character)) return character;
  }
  return {};
}

}  // namespace

JEXString getstring(std::istream& in) {
  JEXString token;
  in >> token;
  return token;
}

JEXString getline(std::istream& in) {
  JEXString line;
  std::getline(in, line);
  return line;
}

int stringToInt(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

JEXBuffer parseIpAddress(std::string_view text) {
  if (text.find('\0') != text.npos) return {};
  const bool isV6 = text.find(':') != text.npos;
  JEXBuffer address(isV6 ? sizeof(in6_addr) : sizeof(in_addr));
  if (inet_pton(isV6 ? AF_INET6 : AF_INET, JEXString(text).c_str(), address.data()) != 1) return {};
  return address;
}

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

void hexdump(std::ostream& out, ByteView bytes, std::string_view label) {
  constexpr size_t kBytesPerLine = 16;
  out << label;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && i % kBytesPerLine == 0) out << '\n' << JEXString(label.size(), ' ');
    out << ' ' << binaryToHexString(bytes.subspan(i, 1));
  }
  out << '\n';
}

}  // namespace jex::JEXUtility
