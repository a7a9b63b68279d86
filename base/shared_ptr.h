#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "base/exception.h"

namespace jex {

/// Adds atomically and answers the value before the addition.
inline long jex_atomic_swap_deprecated(std::atomic<long>& value, long delta) noexcept {
  return value.fetch_add(delta, std::memory_order_acq_rel);
}

template <class Value>
class JEXAtomicCounter {
 public:
  /// Answers the count before the addition.
  Value add(Value delta) noexcept { return static_cast<Value>(jex_atomic_swap_deprecated(count_, delta)); }

 private:
  std::atomic<long> count_ = 1;
};

/// A reference-counted pointer that reports misuse as GeneralError::Unusable where another would crash.
/// Threads may copy and release their own pointers to one object at the same time.
template <class T>
class JEXSharedPtr {
 public:
  JEXSharedPtr() : JEXSharedPtr(std::unique_ptr<T>()) {}

  template <class Derived>
  explicit JEXSharedPtr(std::unique_ptr<Derived> object)
      : counter_(new JEXAtomicCounter<int>), object_(object.release()) {}

  JEXSharedPtr(const JEXSharedPtr& other)
      : JEXSharedPtr(other, "Attempting to copy reference counted pointer with value of zero") {}

  JEXSharedPtr& operator=(const JEXSharedPtr& other) {  // NOLINT(bugprone-unhandled-self-assignment)
    JEXSharedPtr share(other, "Attempting to assign reference counted pointer with value of zero");
    if (object_ != share.object_) {
      std::swap(counter_, share.counter_);
      std::swap(object_, share.object_);
    }
    return *this;
  }

  ~JEXSharedPtr() {
    if (counter_->add(-1) > 1) return;
    delete object_;
    delete counter_;
  }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  T& operator*() const { return *operator->(); }
  T* operator->() const {
    checkValid();
    return object_;
  }

  void checkValid() const {
    if (!object_) reportMisuse("Attempting to use invalid object pointer");
  }

 private:
  [[noreturn]] static void reportMisuse(const char* message, int line = __builtin_LINE()) {
    throw JEXException(GeneralError::Unusable, message, {"./../jex_lyr/jexlyr/inc/jexsharedptr", line});
  }

  JEXSharedPtr(const JEXSharedPtr& other, const char* whenReleased)
      : counter_(other.counter_), object_(other.object_) {
    if (counter_->add(1) <= 0) reportMisuse(whenReleased);
  }

  JEXAtomicCounter<int>* counter_;
  T* object_;
};

template <class T, class... Arguments>
JEXSharedPtr<T> makeShared(Arguments&&... arguments) {
  return JEXSharedPtr<T>(std::make_unique<T>(std::forward<Arguments>(arguments)...));
}

}  // namespace jex
