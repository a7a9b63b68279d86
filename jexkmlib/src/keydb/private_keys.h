// Private keys under a password, and two checks on records. The cryptography is that of the process-wide
// factory, without which it throws JEXKM_ERR_NOT_INITIALIZED; every other failure is the companion's
// exception.
#pragma once

#include "asn1/records.h"
#include "jexkm/keydb.h"

namespace jex {

/// A wrong password throws AsnStatus::InvalidPassword.
void KMLYR_GetPrivateKeyInfo(const JEXASNEncryptedPrivateKeyInfo& encrypted, ByteView password,
                             JEXASNPrivateKeyInfo& key);

/// With PBES2 for the strong keystore types, and with the older scheme for any other.
void KMLYR_GetEncryptedPrivateKeyInfo(const JEXASNPrivateKeyInfo& key, ByteView password,
                                      JEXASNEncryptedPrivateKeyInfo& encrypted,
                                      JEXKM_KeystoreType keystoreType);

/// With the older scheme, pbeWithSHAAnd3-KeyTripleDES-CBC.
void KMLYR_GetEncryptedPrivateKeyInfoDeprecated(const JEXASNPrivateKeyInfo& key, ByteView password,
                                                JEXASNEncryptedPrivateKeyInfo& encrypted);

/// Whether now lies in the period, to which both its ends belong.
bool KMLYR_Within(const JEXASNValidity& validity);

bool KMLYR_IsEncryptedPrivateKeyInfoPresent(const JEXASNKeyRecord& record);

}  // namespace jex
