// The family of files that make up a key database.
#pragma once

#include <string_view>

#include "base/path_walk.h"
#include "base/text.h"

namespace jex {

inline constexpr std::string_view kKeyDbExtension = ".kdb";
inline constexpr std::string_view kRequestDbExtension = ".rdb";
inline constexpr std::string_view kCrlDbExtension = ".crl";
inline constexpr std::string_view kStashExtension = ".sth";

/// Removes one file of a database with its journals, in the folder that one walk by `rule` judged: never
/// through a link that the rule refuses. False when it stays. `path` is absolute.
bool removeDatabaseFile(const JEXString& path, LinkRule rule);

}  // namespace jex
