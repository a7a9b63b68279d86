// The family of files that make up a key database.
#pragma once

#include <string_view>

#include "base/text.h"

namespace jex {

inline constexpr std::string_view kKeyDbExtension = ".kdb";
inline constexpr std::string_view kRequestDbExtension = ".rdb";
inline constexpr std::string_view kCrlDbExtension = ".crl";
inline constexpr std::string_view kStashExtension = ".sth";

/// Removes one file of a database with its journals. False when it stays.
bool removeDatabaseFile(const JEXString& path);

}  // namespace jex
