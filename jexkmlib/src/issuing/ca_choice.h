// Which stored key acts as the certification authority.
#pragma once

#include <memory>
#include <optional>

#include "registry/open_database.h"

namespace jex {

struct JEXASNKeyRecord;

/// True for a record that has the default flag and holds a key.
bool KMLYR_GetIsDefault(const JEXASNKeyRecord& record);

/// The first such record; null when there is none.
std::unique_ptr<JEXASNKeyRecord> KMLYR_KeyDbGetDefaultKeyRec(const JEXDBManager& manager);
/// Its label; empty when there is none.
JEXString KMLYR_KeyDbGetDefaultKeyRecLabel(const JEXDBManager& manager);

std::optional<JEXKeyCertItem> KKMLYR_GetFirstKeyCertItem(const JEXDataStore& store);

/// The key under the label. For null, the default key of a key database, or the first key of another store.
std::optional<JEXKeyCertItem> chooseCa(const OpenDatabase& db, const char* label);

}  // namespace jex
