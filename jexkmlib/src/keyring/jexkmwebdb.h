// The key-ring file, which docs/file-formats.md describes. A null password counts as empty. Reading and
// writing need the process-wide factory (JEXKM_ERR_NOT_INITIALIZED) and its MD5
// (JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM).
#pragma once

#include <span>

#include "keyring/ring.h"

namespace jex {

/// Older programs cut a password to one of these.
inline constexpr size_t kOldPasswordLengths[] = {8, 32};

/// Reads and verifies the file, the header first, and no further than its trailer or the 64 MiB that a ring
/// may have. A failure leaves `ring` empty, and answers
///   JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION  for a wrong password, or a file that cannot be opened,
///   JEXKM_ERR_IO                            for a short header, or fields that are short or too long,
///   JEXKM_ERR_WEBDB_DATA_BAD_FORMAT         for any other damage, a larger file included.
int WebDb_ReadFile(const char* path, const char* password, KeyRing& ring) noexcept;

/// Writes the records as they are, with mode 0600. A ring without a password is given this one. A failure
/// leaves the file as it was, and answers
///   JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION  when it cannot be created,
///   JEXKM_ERR_FILE_WRITE                    when it cannot be written, or a record or the whole ring does
///                                           not fit the format.
int WebDb_WriteFile(const char* path, const char* password, KeyRing& ring) noexcept;

/// Finds the form of the password that opens the file: as much as fits `buffer` with its zero byte, or else
/// each of the old lengths. The code, and the form left in `buffer`, are the last trial's.
int WebDb_TryPasswords(const char* path, const char* password, std::span<char> buffer) noexcept;

/// The code of reading the file with the empty password.
int WebDb_IsPasswordRequired(const char* path) noexcept;

/// Under the lock that the writers hold.
int64_t WebDb_GetExpiry(const KeyRing& ring);

}  // namespace jex
