// The family of files that make up a key database.
#pragma once

#include <string_view>

#include "base/text.h"

namespace jex {

inline constexpr std::string_view kKeyDbExtension = ".kdb";
inline constexpr std::string_view kRequestDbExtension = ".rdb";
inline constexpr std::string_view kCrlDbExtension = ".crl";
inline constexpr std::string_view kStashExtension = ".sth";

/// False when the companions that the name derives are another's: "a.p12" has none while "a.kdb" exists.
bool ownsCompanions(const JEXString& fileName);

/// Removes one file of a database with its journals. False when it stays.
bool removeDatabaseFile(const JEXString& path);

}  // namespace jex
