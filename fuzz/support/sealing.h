// A changed byte fails a signature or a MAC, and reaches nothing behind it. These routines play an attacker
// who has the key: they make the proof anew for whatever the content has become.
#pragma once

#include <vector>

#include "jexlyr/crypto/key.h"
#include "jexlyr/store/item.h"

namespace jex::fuzz {

/// The P-256 key whose private number is 1. Most certificates and requests of the seeds are for it.
const JEXKRYKey& knownKey();
ByteView knownPrivateKeyInfo();

/// A certificate, CRL or request with an empty signature is given that of knownKey(), with SHA-256. Anything
/// else stays as it is.
JEXBuffer signedIfBlank(ByteView object);

// Under kPassword, with one iteration.

JEXBuffer encryptedKey(ByteView privateKeyInfo);
JEXBuffer sealedPkcs12(ByteView authenticatedSafe);
/// The items become rows as they are, with their record ids; one whose id is taken is left out. `file` is
/// the index of the file's role among kdb::kFileRoles: the key file, the requests or the CRLs.
JEXBuffer sealedKeyDatabase(const std::vector<JEXStoreItem>& items, int64_t nextRecordId = 1,
                            int64_t expiry = 0, size_t file = 0);

/// A stash whose password block, before its encryption, is `padded`: the password, 0x80 and zeros.
JEXBuffer sealedStash(ByteView padded);

}  // namespace jex::fuzz
