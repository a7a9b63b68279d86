#pragma once

#include <string>

namespace jex::test {

/// While it lives, it keeps all that the process passes to write() and pwrite(), and so sees journals and
/// temporary files too, which are gone when a call returns. One thread may be at work meanwhile.
class WrittenBytes {
 public:
  WrittenBytes();
  WrittenBytes(const WrittenBytes&) = delete;
  WrittenBytes& operator=(const WrittenBytes&) = delete;
  ~WrittenBytes();

  const std::string& all() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace jex::test
