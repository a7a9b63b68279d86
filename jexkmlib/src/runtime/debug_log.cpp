#include "runtime/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/file.h"
#include "runtime/load_order.h"

namespace jex {
namespace {

enum class LineKind : char { Enter = '>', Leave = '<', Plain = ' ' };

class DebugLog {
 public:
  ~DebugLog() { close(); }

  void open() noexcept {
    const std::scoped_lock lock(mutex_);
    file_ =
        FileDescriptor(::open(kDebugLogFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
    depth_ = 0;
    enabled_ = static_cast<bool>(file_);
  }

  bool isEnabled() const noexcept { return enabled_.load(std::memory_order_relaxed); }

  void write(const char* message, LineKind kind) noexcept try {
    if (!isEnabled()) return;
    const std::scoped_lock lock(mutex_);
    static_cast<void>(file_.writeAll(asBytes(formatLine(message, kind))));
  } catch (...) {  // Logging never fails the operation that it watches.
  }

 private:
  void close() noexcept {
    enabled_ = false;
    file_.close();
  }

  static JEXString timestamp() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> text{};
    return {text.data(), strftime(text.data(), text.size(), "%Y%m%d|%H:%M:%S", &local)};
  }

  JEXString formatLine(const char* message, LineKind kind) {
    if (kind == LineKind::Leave) --depth_;
    const JEXString indent(std::max(depth_, 0), ' ');
    if (kind == LineKind::Enter) ++depth_;
    return timestamp() + " | " + indent + static_cast<char>(kind) + message + '\n';
  }

  std::atomic<bool> enabled_ = false;
  std::mutex mutex_;  // Guards the members below.
  FileDescriptor file_;
  int depth_ = 0;
};

[[gnu::init_priority(LoadOrder::kDebugLog)]] DebugLog processLog;

}  // namespace

void DebugLog_open() noexcept { processLog.open(); }

void debugLog(const char* format, ...) noexcept {
  if (!processLog.isEnabled()) return;
  va_list arguments;
  va_start(arguments, format);
  char* message = nullptr;
  const int length = vasprintf(&message, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  const std::unique_ptr<char, decltype(&std::free)> owner(message, &std::free);
  processLog.write(message, LineKind::Plain);
}

DebugFuncTracer::DebugFuncTracer(const char* name) noexcept : name_(name) {
  processLog.write(name_, LineKind::Enter);
}

DebugFuncTracer::~DebugFuncTracer() { processLog.write(name_, LineKind::Leave); }

}  // namespace jex
