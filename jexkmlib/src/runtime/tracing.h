#pragma once

namespace jex {

/// The bodies of JEXKM_StartTrace() and JEXKM_StopTrace().
int KMLYR_StartTrace(const char* tag, const char* file, int level, int flags) noexcept;
int KMLYR_StopTrace() noexcept;

}  // namespace jex
