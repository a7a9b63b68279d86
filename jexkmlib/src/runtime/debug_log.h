// The developers' log, apart from the trace: time-stamped lines in a file of the current folder. Safe from
// any thread. No password or key is ever written to it.
#pragma once

namespace jex {

constexpr const char* kDebugLogFile = "ozmcdbg.log";

/// Empties the file and opens the log until unload. If the file cannot be opened, the log is closed.
void DebugLog_open() noexcept;

/// Writes a line if the log is open. Text from outside goes into an argument, never into the format.
[[gnu::format(printf, 1, 2)]] void debugLog(const char* format, ...) noexcept;

/// Writes an enter line now and a leave line on every way out, and indents the lines between them.
class DebugFuncTracer {
 public:
  /// `name` is a constant text.
  explicit DebugFuncTracer(const char* name) noexcept;
  DebugFuncTracer(const DebugFuncTracer&) = delete;
  DebugFuncTracer& operator=(const DebugFuncTracer&) = delete;
  ~DebugFuncTracer();

 private:
  const char* name_;
};

}  // namespace jex
