#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string_view>

#include "base/file.h"
#include "base/location.h"
#include "base/text.h"

namespace jex {

namespace TraceComponent {
constexpr uint32_t Companion = 0x01;
constexpr uint32_t KeyManagement = 0x80;
constexpr uint32_t All = 0xFFFFFFFF;
}  // namespace TraceComponent

namespace TraceLevel {
constexpr uint32_t Detail = 0x00000001;
constexpr uint32_t Exit = 0x40000000;
constexpr uint32_t Entry = 0x80000000;
constexpr uint32_t All = 0xFFFFFFFF;
}  // namespace TraceLevel

/// The process's trace: one line a record, in a file that is rolled over at a size limit. Safe from any
/// thread. No password or key is ever written to it.
class JEXTrace {
 public:
  static constexpr uint64_t kDefaultFileSize = 26214400;
  static constexpr unsigned kDefaultFileCount = 2;

  static JEXTrace* const s_defaultTracePtr;

  /// Starts tracing into `file`, which is appended to. When it is full it becomes "file.1", the former
  /// "file.1" becomes "file.2", and so on up to `fileCount` files in all. False, and nothing changes, when
  /// there is no file name or the file cannot be opened.
  bool turnOn(uint32_t components, uint32_t levels, const char* file, uint64_t fileSize,
              unsigned fileCount) noexcept;
  bool turnOnEnvWithFile(const char* file, uint32_t components, uint32_t levels) noexcept;
  /// Takes the file's name from an environment variable, which a set-user-ID program ignores.
  bool turnOnEnv(const char* variable, uint32_t components, uint32_t levels) noexcept;
  /// Answers 0.
  int turnOff() noexcept;

  bool isEnabled(uint32_t component, uint32_t level) const noexcept {
    return on_.load(std::memory_order_relaxed) && (components_.load(std::memory_order_relaxed) & component) &&
           (levels_.load(std::memory_order_relaxed) & level);
  }

  /// A record that cannot be written is lost.
  void write(uint32_t component, SourceLocation where, uint32_t level, std::string_view text) noexcept;

  void writeIfEnabled(SourceLocation where, uint32_t component, uint32_t level, const char* text) noexcept {
    if (isEnabled(component, level) && text) write(component, where, level, text);
  }

  /// A detail record of the parts, which are formatted only when it will be written.
  template <class... Parts>
  void writeDetail(SourceLocation where, uint32_t component, const Parts&... parts) noexcept {
    if (!isEnabled(component, TraceLevel::Detail)) return;
    try {
      std::ostringstream text;
      text.imbue(std::locale::classic());
      (put(text, parts), ...);
      write(component, where, TraceLevel::Detail, text.view());
    } catch (...) {  // Tracing never fails the operation that it watches.
    }
  }

 private:
  static void put(std::ostream& out, const char* text) { out << (text ? text : "(null)"); }
  static void put(std::ostream& out, bool value) { out << (value ? "true" : "false"); }
  template <class Part>
  requires(!std::is_convertible_v<const Part&, const char*>) static void put(std::ostream& out,
                                                                             const Part& part) {
    out << part;
  }

  void rollOver();

  std::atomic<bool> on_ = false;
  std::atomic<uint32_t> components_ = 0;
  std::atomic<uint32_t> levels_ = 0;

  std::mutex mutex_;  // Guards the members below.
  FileDescriptor file_;
  FileDescriptor folder_;  ///< That holds the file.
  JEXString name_;         ///< Of the file in that folder.
  uint64_t written_ = 0;
  uint64_t fileSize_ = 0;
  unsigned fileCount_ = 0;
};

/// Writes a function's entry record now, and its exit record on every way out.
class JEXTraceScope {
 public:
  explicit JEXTraceScope(const char* name, uint32_t component = TraceComponent::KeyManagement,
                         SourceLocation where = SourceLocation::current()) noexcept
      : component_(component), name_(name) {
    enter(where);
  }
  JEXTraceScope(const JEXTraceScope&) = delete;
  JEXTraceScope& operator=(const JEXTraceScope&) = delete;
  ~JEXTraceScope() { exit(); }

 private:
  void enter(SourceLocation where) const noexcept {
    JEXTrace::s_defaultTracePtr->writeIfEnabled(where, component_, TraceLevel::Entry, name_);
  }
  void exit() const noexcept {
    JEXTrace::s_defaultTracePtr->writeIfEnabled({}, component_, TraceLevel::Exit, name_);
  }

  uint32_t component_;
  const char* name_;
};

/// A constant text together with the place where it was written.
struct LocatedText {
  LocatedText(const char* constant, SourceLocation at = SourceLocation::current())
      : text(constant), where(at) {}

  const char* text;
  SourceLocation where;
};

/// A detail record of the library: `traceDetail("keyLabel:", label)`.
template <class... Parts>
void traceDetail(LocatedText first, const Parts&... rest) noexcept {
  JEXTrace::s_defaultTracePtr->writeDetail(first.where, TraceComponent::KeyManagement, first.text, rest...);
}

/// A detail record of the form "name: value".
template <class Value>
void traceValue(LocatedText name, const Value& value) noexcept {
  traceDetail(name, ": ", value);
}

}  // namespace jex
