#include "runtime/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/// Room for the stamp that begins a line, "yyyymmdd|hh:mm:ss", and its end.
constexpr size_t kTimestampRoom = 32;

enum class LineKind : char { Enter = '>', Leave = '<', Plain = ' ' };

struct DebugLog {
  ~DebugLog();

  std::atomic<bool> enabled = false;
  std::mutex mutex;  ///< Guards the members below.
  FileDescriptor file;
  int depth = 0;
};

void DebugLog_close(DebugLog& log) noexcept {
  log.enabled = false;
  log.file.close();
}

DebugLog::~DebugLog() { DebugLog_close(*this); }

[[gnu::init_priority(LoadOrder::kDebugLog)]] DebugLog processLog;

const FileDescriptor& DebugLog_getFile(const DebugLog& log) { return log.file; }

JEXString DebugLog_timestamp() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::array<char, kTimestampRoom> text{};
  return {text.data(), strftime(text.data(), text.size(), "%Y%m%d|%H:%M:%S", &local)};
}

JEXString DebugLog_formatLine(DebugLog& log, const char* message, LineKind kind) {
  if (kind == LineKind::Leave) --log.depth;
  const JEXString indent(std::max(log.depth, 0), ' ');
  if (kind == LineKind::Enter) ++log.depth;
  return DebugLog_timestamp() + " | " + indent + static_cast<char>(kind) + message + '\n';
}

void writeLine(const char* message, LineKind kind) noexcept try {
  if (!processLog.enabled) return;
  const std::scoped_lock lock(processLog.mutex);
  const JEXString line = DebugLog_formatLine(processLog, message, kind);
  static_cast<void>(DebugLog_getFile(processLog).writeAll(asBytes(line)));
} catch (...) {  // Logging never fails the operation that it watches.
}

/// Another user may have planted a link, a FIFO that would hold us until someone read it, or a file of theirs
/// at the name in a folder that we share: the log is emptied only when it is a regular file that we may take.
FileDescriptor openOwnLog() {
  std::optional<LogFile> log = openLog(kDebugLogFile);
  struct stat status {};
  const bool regular = log && fstat(log->file.get(), &status) == 0 && S_ISREG(status.st_mode);
  return regular && ftruncate(log->file.get(), 0) == 0 ? std::move(log->file) : FileDescriptor();
}

}  // namespace

void DebugLog_open() noexcept {
  const std::scoped_lock lock(processLog.mutex);
  processLog.file = openOwnLog();
  processLog.depth = 0;
  processLog.enabled = static_cast<bool>(processLog.file);
}

void debugLog(const char* format, ...) noexcept {
  if (!processLog.enabled) return;
  va_list arguments;
  va_start(arguments, format);
  char* message = nullptr;
  const int length = vasprintf(&message, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  const std::unique_ptr<char, decltype(&std::free)> owner(message, &std::free);
  writeLine(message, LineKind::Plain);
}

DebugFuncTracer::DebugFuncTracer(const char* name) noexcept : name_(name) {
  writeLine(name_, LineKind::Enter);
}

DebugFuncTracer::~DebugFuncTracer() { writeLine(name_, LineKind::Leave); }

}  // namespace jex
