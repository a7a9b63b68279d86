/*
 * Hands out an exception's message through the standard interface, or writes it to a trace after
 * the number and origin, without the colon if it is empty.
 */
#include "base/exception.h"

#include "base/trace.h"

namespace jex {

const char* JEXException::what() const noexcept { return message_.c_str(); }

void JEXException::writeToTrace(SourceLocation writer, uint32_t component, JEXTrace& trace) const noexcept {
  trace.writeDetail(writer, component, "exception ", error_.value(), " from ", where_.file, ":", where_.line,
                    message_.empty() ? "" : ": ", message_);
}

}  // namespace jex
