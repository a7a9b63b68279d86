// What the text readers share.
#pragma once

#include <istream>

#include "base/exception.h"
#include "base/text_io.h"

namespace jex::JEXASNTextRep {

inline constexpr char kSyntaxError[] = "Syntax error found.";
inline constexpr char kUnreadable[] = "Failed to read the line.";

[[noreturn]] inline void fail(JEXString message, SourceLocation where = SourceLocation::current()) {
  throw JEXException(GeneralError::Unusable, std::move(message), where);
}

/// Reads a token into the look-ahead.
inline const JEXString& advance(std::istream& in, JEXString& next) {
  return next = JEXUtility::getstring(in);
}

inline void expect(std::string_view token, std::string_view wanted) {
  if (token != wanted) fail(kSyntaxError);
}

/// Moves past the closing brace, which the look-ahead must hold.
inline void closeBrace(std::istream& in, JEXString& next) {
  expect(next, "}");
  advance(in, next);
}

/// Fails at the end of the input too, where the value may have been cut short.
inline void expectGood(const std::istream& in) {
  if (!in.good()) fail(kUnreadable);
}

}  // namespace jex::JEXASNTextRep
