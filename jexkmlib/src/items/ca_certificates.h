#pragma once

#include "base/buffer.h"
#include "jexkm/types.h"

namespace jex {

enum class WhenInvalid : bool { StoreUntrusted, Refuse };

/// Stores a certificate without a key, as trusted if it validates against the database.
int KMLYR_StoreCACertX(JEXKM_DB_HANDLE handle, ByteView der, const char* label,
                       WhenInvalid whenInvalid) noexcept;

}  // namespace jex
