#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace jex::JEXUtility {
namespace {

constexpr unsigned kNibbleBits = 4;
constexpr uint8_t kNibbleMask = 0xF;
constexpr int kFirstLetterDigit = 10;  ///< The value of 'A'.

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/// Negative for a character that is no hexadecimal digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return upper(c) >= 'A' && upper(c) <= 'F' ? upper(c) - 'A' + kFirstLetterDigit : -1;
}

}  // namespace

JEXString toUpper(std::string_view text) {
  JEXString result(text);
  std::ranges::transform(result, result.begin(), upper);
  return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, upper, upper);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == text.npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) + 1 - first);
}

std::vector<JEXString> tokenize(std::string_view text, std::string_view separators) {
  std::vector<JEXString> words;
  for (size_t start = text.find_first_not_of(separators); start != text.npos;) {
    const size_t end = text.find_first_of(separators, start);
    words.emplace_back(text.substr(start, end - start));
    start = text.find_first_not_of(separators, end);
  }
  return words;
}

JEXString binaryToHexString(ByteView bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  JEXString text;
  text.reserve(2 * bytes.size());
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> kNibbleBits];
    text += kDigits[byte & kNibbleMask];
  }
  return text;
}

void hexdump(std::ostream& out, ByteView bytes, std::string_view label) {
  constexpr size_t kPerLine = 16;
  constexpr size_t kColumnWidth = 3;  // Two digits and a blank.
  out << label << '\n';
  for (size_t offset = 0; offset < bytes.size(); offset += kPerLine) {
    JEXString digits;
    JEXString text;
    for (const uint8_t byte : bytes.subspan(offset, std::min(kPerLine, bytes.size() - offset))) {
      digits += binaryToHexString({&byte, 1}) + ' ';
      text += byte >= ' ' && byte <= '~' ? static_cast<char>(byte) : '.';
    }
    digits.resize(kPerLine * kColumnWidth, ' ');
    char position[2 * sizeof offset + 1];
    std::snprintf(position, sizeof position, "%04zx", offset);
    out << position << "  " << digits << ' ' << text << '\n';
  }
}

JEXBuffer hexStringToBinary(std::string_view text) {
  JEXBuffer bytes;
  bytes.reserve(text.size() / 2);
  for (; text.size() >= 2 && isHexString(text.substr(0, 2)); text.remove_prefix(2)) {
    bytes.append(static_cast<uint8_t>(hexValue(text[0]) << kNibbleBits | hexValue(text[1])));
  }
  return bytes;
}

bool isHexString(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return hexValue(c) >= 0; });
}

}  // namespace jex::JEXUtility
