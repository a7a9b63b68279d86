// The private keys of records, on their way from one password to another.
#pragma once

#include "jexlyr/crypto/key_decryptor.h"
#include "keyring/db_records.h"

namespace jex {

/// The keys of a key ring are under the bytes of its password, in no other form. Those of a database are
/// under PBES2, which has no other.
inline constexpr PasswordForms kRecordPasswordForms = PasswordForms::AsGiven;

/// Of the keys that the password changers below give, which never leave the process.
inline constexpr uint64_t kTransitIterations = kHoldingIterations;

/// As its namesake that takes a password, for one key of many.
void KMLYR_GetPrivateKeyInfo(const JEXASNEncryptedPrivateKeyInfo& encrypted, KeyDecryptor& decryptor,
                             JEXASNPrivateKeyInfo& key);

/// The scheme of key rings. Throws.
void KMLYR_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(const JEXASNPrivateKeyInfo& key, ByteView password,
                                                        JEXASNEncryptedPrivateKeyInfo& encrypted);

/// Throws JEXKM_ERR_VALIDATION_KEY_PAIR unless the private key is that of the public key, which a key ring,
/// unlike a store, does not make sure of.
void requireKeyPair(const JEXASNSubjectPublicKeyInfo& publicKey, const JEXASNPrivateKeyInfo& privateKey,
                    std::string_view label);

/// requireKeyPair() for the certificate and the key of each key record that has one, and for each bare key
/// whose public key is known, under `password`.
void requireOwnKeys(const DatabaseRecords& records, const char* password);

// These put the records' keys under the new password, even where it is the old one, so that each is derived
// once on its way. The result is for a store or the key-ring writer, which encrypt each key again in their
// own way: it does not resist guessing, and must not leave the process. A failure leaves some keys under each
// password.

int KMLYR_UpdateKeysWithPasswd(JEXASNKeyRecordContainer& records, const char* newPassword,
                               const char* oldPassword) noexcept;
int KMLYR_UpdateKeypairsWithPasswd(JEXASNKeyPairRecordContainer& records, const char* newPassword,
                                   const char* oldPassword) noexcept;
int KMLYR_UpdateBareKeysWithPasswd(std::vector<BareKeyRecord>& records, const char* newPassword,
                                   const char* oldPassword) noexcept;

}  // namespace jex
