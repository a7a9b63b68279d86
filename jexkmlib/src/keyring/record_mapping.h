// Key-ring files as the records of a key database. The keys in the records are under the ring's password.
#pragma once

#include "keyring/db_records.h"

namespace jex {

/// Writes the key pairs, the bare keys, the key records and the CRLs, each from the last to the first.
/// Answers as WebDb_WriteFile(), or with the code of a record that cannot be converted,
/// JEXKM_ERR_VALIDATION_KEY_PAIR for a key that is not that of its certificate or request included; then
/// nothing is written.
int WebDb_Write(const char* path, const char* password, int64_t expiry,
                const DatabaseRecords& records) noexcept;

// The readers append in the order of the file, and keep what they appended before a failure. They answer as
// WebDb_ReadFile(), or for a record that cannot be converted: with its own code if it is a certificate's,
// JEXKM_ERR_VALIDATION_KEY_PAIR for a request whose key is not that of its public key,
// JEXKM_ERR_CRYPTO_ALGORITHM for a key whose derivation costs too much, else with
// JEXKM_ERR_WEBDB_DATA_BAD_FORMAT. The keys of requests are decrypted to sign them, and come in the form of
// the password changers of record_keys.h.

/// First refuses, with JEXKM_ERR_CRYPTO_ALGORITHM, a ring whose keys would together ask for more derivation
/// than their DerivationBudget allows: the bound, and for each key what the ring's scheme costs at 10,000
/// iterations.
int WebDb_ReadAll(const char* path, const char* password, int64_t& expiry, DatabaseRecords& records) noexcept;

int WebDb_ReadKeyRecords(JEXASNKeyRecordContainer& out, const char* path, const char* password) noexcept;
int WebDb_ReadKeyPairRecords(JEXASNKeyPairRecordContainer& out, const char* path,
                             const char* password) noexcept;
int WebDb_ReadCRLRecords(JEXASNCRLRecordContainer& out, const char* path, const char* password) noexcept;
int WebDb_ReadExpiry(const char* path, const char* password, int64_t& expiry) noexcept;

}  // namespace jex
