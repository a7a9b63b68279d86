#pragma once

#include <exception>
#include <utility>

#include "base/error_numbers.h"
#include "base/location.h"
#include "base/text.h"

namespace jex {

class JEXTrace;

/// A failure of the companion. The message goes to the trace, so it never holds a secret.
class JEXException : public std::exception {
 public:
  explicit JEXException(ErrorNumber error, JEXString message = {},
                        SourceLocation where = SourceLocation::current())
      : error_(error), message_(std::move(message)), where_(where) {}

  ErrorNumber getError() const { return error_; }
  const JEXString& getMessage() const { return message_; }
  void setMessage(JEXString message) { message_ = std::move(message); }
  const char* what() const noexcept override;

  /// Writes the number, origin and message as a detail record of `writer`.
  void writeToTrace(SourceLocation writer, uint32_t component, JEXTrace& trace) const noexcept;

 private:
  ErrorNumber error_;
  JEXString message_;
  SourceLocation where_;
};

/// An exception that can be caught apart from those of the other areas.
template <class Area>
class AreaException : public JEXException {
 public:
  explicit AreaException(ErrorNumber error, JEXString message = {},
                         SourceLocation where = SourceLocation::current())
      : JEXException(error, std::move(message), where) {}
};

using JEXASNException = AreaException<struct AsnArea>;
using JEXKRYException = AreaException<struct CryptoArea>;
using JEXDBException = AreaException<struct DatabaseArea>;
using JEXVALException = AreaException<struct ValidationArea>;
using JEXPKCS11Exception = AreaException<struct Pkcs11Area>;

/// Throws any status but Ok.
inline void check(AsnStatus status, SourceLocation where = SourceLocation::current()) {
  if (status != AsnStatus::Ok) throw JEXASNException(status, {}, where);
}

}  // namespace jex
