#pragma once

#include "jexkm/types.h"

namespace jex {

class JEXDataStore;

/// Clears the default flag of every key+certificate item. Call it in the transaction that sets the new one.
void KMLYR_KeyDbTurnOffDefault(JEXDataStore& store);

int KMLYR_SetDefaultKeyByLabel(JEXKM_DB_HANDLE handle, const char* label) noexcept;

}  // namespace jex
