#pragma once

#include "base/exception.h"
#include "jexkm/errors.h"

namespace jex {

/// Writes the exception into the trace.
void KMLYR_DumpException(const JEXException& exception) noexcept;

/// The result code for the exception's error number; JEXKM_ERR_UNKNOWN for a number that has none.
int KMLYR_GetErrorCode(const JEXException& exception) noexcept;

}  // namespace jex
