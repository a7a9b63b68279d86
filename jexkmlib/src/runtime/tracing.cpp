/*
 * Switches the process-wide trace on and off for the C interface, and opens a separate debug log
 * when one exact combination of arguments asks for it. The exported functions hand over to the
 * KMLYR bodies, which turn the flags and level into masks for the one default trace object. A
 * request without flags, at the default or the full level, takes that object's environment
 * variable route instead.
 */
#include "runtime/tracing.h"

#include "base/trace.h"
#include "jexkm/errors.h"
#include "jexkm/runtime.h"
#include "runtime/debug_log.h"

namespace jex {
namespace {

constexpr const char* kTraceFileVariable = "JEXKM_TRACE_FILE";
constexpr std::string_view kDebugLogTag = "quirkyMarblePhonyBoxes";

// The component masks behind the two flags.
constexpr uint32_t kCompanionComponents = 0x23;
constexpr uint32_t kKeyManagementComponents = 0x83;

// Both flags together give 0x23 | 0x83 = 0xA3. A nonzero value with neither flag gives an empty
// mask, since only an exact 0 means all.
uint32_t componentMask(int flags) {
  if (flags == 0) return TraceComponent::All;
  return (flags & JEXKM_TRACE_COMPANION ? kCompanionComponents : 0) |
         (flags & JEXKM_TRACE_KEY_MANAGEMENT ? kKeyManagementComponents : 0);
}

uint32_t levelMask(int level) {
  if (level == JEXKM_TRACE_LEVEL_ALL) return TraceLevel::All;
  return (level & JEXKM_TRACE_LEVEL_ENTRY ? TraceLevel::Entry : 0) |
         (level & JEXKM_TRACE_LEVEL_EXIT ? TraceLevel::Exit : 0);
}

bool turnTraceOn(const char* file, int level, int flags) {
  JEXTrace& trace = *JEXTrace::s_defaultTracePtr;
  if (flags == 0 && (level == JEXKM_TRACE_LEVEL_DEFAULT || level == JEXKM_TRACE_LEVEL_ALL)) {
    return file ? trace.turnOnEnvWithFile(file, TraceComponent::All, TraceLevel::All)
                : trace.turnOnEnv(kTraceFileVariable, TraceComponent::All, TraceLevel::All);
  }
  return trace.turnOn(componentMask(flags), levelMask(level), file, JEXTrace::kDefaultFileSize,
                      JEXTrace::kDefaultFileCount);
}

}  // namespace

int KMLYR_StartTrace(const char* tag, const char* file, int level, int flags) noexcept {
  // All four arguments must match. With one different, the call is an ordinary trace request, in
  // which the tag plays no part.
  if (textOrEmpty(tag) == kDebugLogTag && textOrEmpty(file) == kDebugLogFile &&
      level == JEXKM_TRACE_LEVEL_DEBUG && flags == JEXKM_TRACE_KEY_MANAGEMENT) {
    DebugLog_open();
    return JEXKM_OK;
  }
  return turnTraceOn(file, level, flags) ? JEXKM_OK : JEXKM_ERR_UNKNOWN;
}

int KMLYR_StopTrace() noexcept { return JEXTrace::s_defaultTracePtr->turnOff(); }

}  // namespace jex

using namespace jex;

int JEXKM_StartTrace(const char* tag, const char* file, int level, int flags) {
  return KMLYR_StartTrace(tag, file, level, flags);
}

int JEXKM_StopTrace() { return KMLYR_StopTrace(); }
