#pragma once

#include <chrono>

#include "base/exception.h"
#include "base/file.h"

namespace jex {

/// One wait for a lock that another holds.
class LockWait {
 public:
  /// Pauses before the next try; false when it is time to give up. The pauses stay short, or a writer that
  /// has waited long would lose every race against those that have not.
  bool pause() const {
    if (Clock::now() >= deadline_) return false;
    jex_sleep(1);
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kPatience{3};

  Clock::time_point deadline_ = Clock::now() + kPatience;
};

/// Calls `tryLock` until it answers true; DbError::Busy after a few seconds.
template <class TryLock>
void waitForLock(TryLock tryLock) {
  for (const LockWait wait; !tryLock();) {
    if (!wait.pause()) throw JEXDBException(DbError::Busy);
  }
}

}  // namespace jex
