// Values out of text that people write.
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

}  // namespace jex::JEXUtility
