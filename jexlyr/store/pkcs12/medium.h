#pragma once

#include <functional>
#include <memory>

#include "base/buffer.h"
#include "base/shared_ptr.h"
#include "base/text.h"

namespace jex::pkcs12 {

/// Where the image of a store is kept: a file or a string, which others may replace as a whole at any time.
/// Failures are JEXDBException.
class Medium {
 public:
  static std::unique_ptr<Medium> file(JEXString path);
  /// Only this medium and its duplicates may change the string.
  static std::unique_ptr<Medium> string(const JEXSharedPtr<JEXString>& text);

  virtual ~Medium() = default;
  /// Another way to the same image. It has seen what this one has seen, and holds no lock.
  virtual std::unique_ptr<Medium> duplicate() const = 0;

  /// Hands the image to `load`, unless it is the one last loaded or written. If `load` throws, it is offered
  /// again the next time.
  virtual void refresh(const std::function<void(ByteView)>& load) = 0;

  /// Keeps other writers out. DbError::Busy after a few seconds.
  virtual void lock() = 0;
  virtual void unlock() noexcept = 0;

  /// Writes the first image, and never replaces a file.
  virtual void create(ByteView image) = 0;
  /// Replaces the image, or leaves it as it was. Once for each lock().
  virtual void replace(ByteView image) = 0;
};

}  // namespace jex::pkcs12
