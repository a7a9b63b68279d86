// The stash: a database's password in a file beside it, with the extension ".sth". The password is encrypted
// under a key in the same file, which only keeps it from a casual glance; its protection is the file's mode,
// 0600. All three functions take the name of the database.
#pragma once

#include "base/text.h"
#include "jexlyr/crypto/password.h"

namespace jex::JEXUtility {

/// Writes the stash, replacing any other. 0 when it is on disk.
int constructOIDTable(const JEXString& databaseName, const JEXPasswordEncryptor& password);

/// Throws a JEXDBException when there is no stash, or a damaged one.
JEXTmpPasswordEncryptor parseOIDTable(const JEXString& databaseName);

}  // namespace jex::JEXUtility
