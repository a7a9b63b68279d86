#pragma once

#include "base/buffer.h"

namespace jex {

/// Sensitive random bytes from the process-wide factory. Without one, throws GeneralError::InvalidArgument.
JEXBuffer KMLYR_GenerateRandomData(size_t length, ByteView seed = {});

}  // namespace jex
