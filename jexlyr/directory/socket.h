#pragma once

#include <chrono>

#include "base/file.h"

namespace jex {

using Deadline = std::chrono::steady_clock::time_point;

/// Zero once the deadline has passed.
std::chrono::milliseconds timeLeft(Deadline deadline);

/// A TCP connection that never waits past a deadline, raises no SIGPIPE, and is closed by an exec.
class Socket {
 public:
  /// Tries the host's addresses in turn. Throws DirectoryError::Unreachable. The time for looking a name up
  /// is bounded only by the system's resolver.
  Socket(const JEXString& host, int port, Deadline deadline);

  /// Non-blocking.
  int descriptor() const { return descriptor_.get(); }

  /// Sends the two parts as one, without making a copy of either.
  [[nodiscard]] bool send(ByteView head, ByteView tail, Deadline deadline) const noexcept;

 private:
  FileDescriptor descriptor_;
};

}  // namespace jex
