#pragma once

#include <memory>
#include <mutex>

namespace jex {

/// An immutable object that threads share, and with which a reader may keep what it works out from it.
class Attachable {
 public:
  struct Attachment {
    virtual ~Attachment() = default;
  };

  /// The result of `make()`, which runs until it has succeeded once.
  template <class Make>
  const Attachment& attachment(Make make) const {
    const std::scoped_lock lock(mutex_);
    if (!attachment_) attachment_ = make();
    return *attachment_;
  }

 protected:
  /// For what else the object makes on first use.
  std::recursive_mutex& mutex() const { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
  mutable std::unique_ptr<const Attachment> attachment_;
};

}  // namespace jex
