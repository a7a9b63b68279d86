#pragma once

namespace jex {

/// A place in the source. As a default argument, `SourceLocation::current()` is the caller's place.
/// (std::source_location is beyond Clang 14, which builds the fuzzers.)
struct SourceLocation {
  const char* file = nullptr;
  int line = 0;

  static constexpr SourceLocation current(const char* inFile = __builtin_FILE(),
                                          int atLine = __builtin_LINE()) {
    return {inFile, atLine};
  }
};

}  // namespace jex
