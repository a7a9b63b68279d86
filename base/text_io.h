// Values out of text that people write, and bytes as text for people to read.
#pragma once

#include <iosfwd>

#include "base/text.h"

namespace jex::JEXUtility {

/// The next run of characters that are no white space; empty at the end of the input.
JEXString getstring(std::istream& in);
/// The rest of the line, without its line feed.
JEXString getline(std::istream& in);

/// The decimal number with which the text begins; 0 when there is none, or it does not fit.
int stringToInt(std::string_view text);

/// The 4 or 16 octets of an IPv4 or IPv6 address; none for other text.
JEXBuffer parseIpAddress(std::string_view text);

/// Replaces the escapes that spell a UTF-8 character beyond ASCII, such as "\C3\A9", by that character. All
/// other escapes stay, so that no separator or quote can appear where there was none.
JEXString hexDecode(std::string_view text);

/// The label and the bytes, 16 to a line; the last line is ended too.
void hexdump(std::ostream& out, ByteView bytes, std::string_view label);

}  // namespace jex::JEXUtility
