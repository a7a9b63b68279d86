#pragma once

#include <istream>
#include <sstream>

namespace jex::jexstrstream {

using strstreambuf = std::stringbuf;

/// An input stream over its own copy of a text, which it reads alike in every locale of the host.
class istrstream : public std::istream {
 public:
  /// A length of 0 means up to the terminating zero. Null, or a negative length, gives an empty stream.
  explicit istrstream(const char* text, int length = 0) : std::istream(nullptr), buffer_(std::ios::in) {
    if (text && length >= 0) buffer_.str(length == 0 ? std::string(text) : std::string(text, length));
    rdbuf(&buffer_);
    imbue(std::locale::classic());
  }

 private:
  strstreambuf buffer_;
};

}  // namespace jex::jexstrstream
