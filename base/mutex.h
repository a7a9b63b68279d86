#pragma once

#include <mutex>

namespace jex {

/// Held through std::scoped_lock. The thread that holds it may take it again, as operations call one another.
using JEXMutex = std::recursive_mutex;

}  // namespace jex
