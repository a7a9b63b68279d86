// Inserting records into an open LYR key database; any other handle gives JEXKM_ERR_INVALID_DB_HANDLE. The
// keys in the records are under the database's password. What was inserted before a failure stays.
#pragma once

#include "jexkm/types.h"
#include "keyring/db_records.h"

namespace jex {

struct InsertionRules {
  /// Each certificate must validate, and those of the records that issued it are inserted before it.
  bool validate = false;
  /// A record whose label or certificate is there already is passed over; but one with a key replaces
  /// its own certificate that has none.
  bool ignoreDup = false;
  /// Where the records and the database both bring a default key, that of the records wins.
  bool preferNew = false;
};

/// From the last record to the first.
int KMLYR_InsertKeyRecords(JEXKM_DB_HANDLE handle, const JEXASNKeyRecordContainer& records,
                           InsertionRules rules) noexcept;

// From the first record to the last. One that the database refuses gives JEXKM_ERR_UNKNOWN.
int KMLYR_InsertKeyPairRecords(JEXKM_DB_HANDLE handle, const JEXASNKeyPairRecordContainer& records) noexcept;
int KMLYR_InsertCRLRecords(JEXKM_DB_HANDLE handle, const JEXASNCRLRecordContainer& records) noexcept;
int KMLYR_InsertBareKeyRecords(JEXKM_DB_HANDLE handle, const std::vector<BareKeyRecord>& records) noexcept;

}  // namespace jex
