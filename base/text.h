// Text, and bytes written as text. Letters and blanks are ASCII's, whatever the host's locale.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffer.h"

namespace jex {

using JEXString = std::string;

/// The text of a C string, in which null counts as empty.
inline std::string_view textOrEmpty(const char* text) { return text ? text : ""; }

namespace JEXUtility {

JEXString toUpper(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// Without white space at either end.
std::string_view trim(std::string_view text);

/// Takes the first line off `text`, and answers it without its line feed.
inline std::string_view takeLine(std::string_view& text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  text.remove_prefix(std::min(line.size() + 1, text.size()));
  return line;
}

/// Conversions between the code pages of the network and of the host, which on this platform are the same.
inline std::string_view netStringToHostString(std::string_view text) { return text; }
inline std::string_view hostStringToNetString(std::string_view text) { return text; }

/// The words between any of the `separators`; empty words are dropped.
std::vector<JEXString> tokenize(std::string_view text, std::string_view separators);

/// Two lower-case digits a byte.
JEXString binaryToHexString(ByteView bytes);

/// The label on a line of its own, then sixteen bytes a line: their offset, their digits and their text.
void hexdump(std::ostream& out, ByteView bytes, std::string_view label);

/// The bytes of the pairs of hexadecimal digits with which the text begins.
JEXBuffer hexStringToBinary(std::string_view text);

/// True for one or more hexadecimal digits and nothing else.
bool isHexString(std::string_view text);

}  // namespace JEXUtility
}  // namespace jex
