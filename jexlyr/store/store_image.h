#pragma once

#include <atomic>

#include "base/buffer.h"
#include "base/shared_ptr.h"
#include "base/text.h"

namespace jex {

/// The string in which a database lives in memory. A store and its duplicates share one, as they would a
/// file.
class StoreImage {
 public:
  explicit StoreImage(const JEXSharedPtr<JEXString>& text) : text_(text) {}

  /// Never 0, and different after every replace(). Ask for it before read().
  uint64_t version() const { return version_; }
  JEXBuffer read() const { return copyOf(*text_); }
  /// For the holder of the lock. Answers the new version.
  uint64_t replace(ByteView content);

  /// Keeps other writers out, or throws DbError::Busy.
  void lock();
  void unlock() noexcept { locked_ = false; }

  /// The content of an image's string, which a duplicate of its store may be replacing in another thread.
  static JEXBuffer copyOf(const JEXString& text);

 private:
  JEXSharedPtr<JEXString> text_;
  std::atomic<uint64_t> version_ = 1;
  std::atomic<bool> locked_ = false;
};

}  // namespace jex
