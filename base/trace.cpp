#include "base/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace jex {
namespace {

/// The earliest priority that a program may ask for: those below are reserved for the implementation.
constexpr int kFirstPriority = 101;
// Made before, and so destroyed after, every object that traces.
[[gnu::init_priority(kFirstPriority)]] JEXTrace defaultTrace;

/// "2026-01-31T12:00:00.000000Z thread component > text (file:line)"; '<' marks an exit, '-' a detail.
JEXString formatRecord(uint32_t component, SourceLocation where, uint32_t level, std::string_view text) {
  timespec now{};
  tm utc{};
  clock_gettime(CLOCK_REALTIME, &now);
  gmtime_r(&now.tv_sec, &utc);
  const char marker = level == TraceLevel::Entry ? '>' : level == TraceLevel::Exit ? '<' : '-';

  constexpr size_t kHeadSize = 96;  // Time, thread, component and marker take 60 at the most.
  constexpr long kNanosecondsPerMicrosecond = 1000;
  std::array<char, kHeadSize> head{};
  const size_t length = strftime(head.data(), head.size(), "%FT%T", &utc);
  snprintf(head.data() + length, head.size() - length, ".%06ldZ %d %02x %c ",
           now.tv_nsec / kNanosecondsPerMicrosecond, gettid(), component, marker);

  JEXString record = head.data();
  // Labels and names come from outside, and must not forge a record.
  for (const char c : text) record += static_cast<unsigned char>(c) < ' ' ? '?' : c;
  if (where.file)
    record.append(" (").append(where.file).append(":").append(std::to_string(where.line)).append(")");
  return record += '\n';
}

}  // namespace

JEXTrace* const JEXTrace::s_defaultTracePtr = &defaultTrace;

bool JEXTrace::turnOn(uint32_t components, uint32_t levels, const char* file, uint64_t fileSize,
                      unsigned fileCount) noexcept try {
  if (!file || *file == '\0') return false;
  std::optional<LogFile> opened = openLog(file);
  struct stat status {};
  if (!opened || fstat(opened->file.get(), &status) != 0) return false;

  std::scoped_lock lock(mutex_);
  file_ = std::move(opened->file);
  folder_ = std::move(opened->folder);
  name_ = std::move(opened->name);
  written_ = status.st_size;
  fileSize_ = S_ISREG(status.st_mode) ? fileSize : UINT64_MAX;  // A device or a pipe is never renamed.
  fileCount_ = fileCount;
  components_ = components;
  levels_ = levels;
  on_ = true;
  return true;
} catch (...) {
  return false;
}

bool JEXTrace::turnOnEnvWithFile(const char* file, uint32_t components, uint32_t levels) noexcept {
  return turnOn(components, levels, file, kDefaultFileSize, kDefaultFileCount);
}

bool JEXTrace::turnOnEnv(const char* variable, uint32_t components, uint32_t levels) noexcept {
  return turnOnEnvWithFile(secure_getenv(variable), components, levels);
}

int JEXTrace::turnOff() noexcept {
  std::scoped_lock lock(mutex_);
  on_ = false;
  file_ = {};
  folder_ = {};
  return 0;
}

void JEXTrace::write(uint32_t component, SourceLocation where, uint32_t level, std::string_view text) noexcept
    try {
  const JEXString record = formatRecord(component, where, level, text);
  std::scoped_lock lock(mutex_);
  if (file_ && written_ != 0 && written_ + record.size() > fileSize_) rollOver();
  if (file_ && file_.writeAll(asBytes(record))) written_ += record.size();
} catch (...) {  // Tracing never fails the operation that it watches.
}

// In the folder that was judged when the trace began, whatever its names have become since.
void JEXTrace::rollOver() {
  const auto generation = [&](unsigned n) { return n == 0 ? name_ : name_ + "." + std::to_string(n); };
  const int folder = folder_.get();
  for (unsigned n = fileCount_; n > 1; --n)
    renameat(folder, generation(n - 2).c_str(), folder, generation(n - 1).c_str());
  if (fileCount_ <= 1) unlinkat(folder, name_.c_str(), 0);
  file_ = openLogIn(folder, name_);
  written_ = 0;
}

}  // namespace jex
