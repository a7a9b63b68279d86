// The built-in CA certificates.
#pragma once

#include <span>

#include "base/buffer.h"
#include "jexkm/keydb.h"

namespace jex {

class JEXDataStore;

/// One certificate of a set.
struct TrustCAEntry {
  const char* label;
  const char* base64;
};

int KMLYR_StoreCATrust(JEXKM_DB_HANDLE handle, int set) noexcept;

/// Inserts a set in one commit, which keeps the rows before one that failed. Throws when the commit fails.
int KMLYR_InsertDefaultTrustCACert(JEXDataStore& store, int set);
int KMLYR_InsertSomeCAs(JEXDataStore& store, std::span<const TrustCAEntry> rows);

/// Inserts a trusted item, unless the certificate is not valid now or is already there under the label.
int KMLYR_InsertCACertToKeyDb(JEXDataStore& store, ByteView der, const char* label) noexcept;

}  // namespace jex
