#pragma once

#include "base/text.h"

namespace jex::JEXUtility {

/// Replaces the escapes that spell a UTF-8 character beyond ASCII, such as "\C3\A9", by that character. All
/// other escapes stay, so that no separator or quote can appear where there was none.
JEXString hexDecode(std::string_view text);

}  // namespace jex::JEXUtility
