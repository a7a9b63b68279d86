/*
 * Encrypts and decrypts private keys under a password, and answers two small questions about
 * validity periods and key records. Encryption picks its scheme by keystore type and leaves the
 * older one to the function that can also be called for it directly. Nothing is kept between
 * calls; results go into the caller's last record or come back as a bool.
 */
#include "keydb/private_keys.h"

#include "base/trace.h"
#include "jexlyr/crypto/utility.h"
#include "keydb/keystore_type.h"
#include "runtime/jexkmglobals.h"

namespace jex {

void KMLYR_GetPrivateKeyInfo(const JEXASNEncryptedPrivateKeyInfo& encrypted, ByteView password,
                             JEXASNPrivateKeyInfo& key) {
  const JEXTraceScope scope("KMLYR_GetPrivateKeyInfo()");
  // The temporary returned by requireFactory lives until this statement ends, so the raw pointer
  // stays valid during the call even if the factory is replaced meanwhile.
  JEXKRYUtility::getPrivateKeyInfo(encrypted, password, key, requireFactory().get());
}

void KMLYR_GetEncryptedPrivateKeyInfo(const JEXASNPrivateKeyInfo& key, ByteView password,
                                      JEXASNEncryptedPrivateKeyInfo& encrypted,
                                      JEXKM_KeystoreType keystoreType) {
  const JEXTraceScope scope("KMLYR_GetEncryptedPrivateKeyInfo()");
  if (isStrongType(keystoreType)) {
    JEXKRYUtility::getEncryptedPrivateKeyInfo(JEXASNOID::Type::PBES2, key, password, encrypted,
                                              requireFactory().get());
  } else {
    KMLYR_GetEncryptedPrivateKeyInfoDeprecated(key, password, encrypted);
  }
}

void KMLYR_GetEncryptedPrivateKeyInfoDeprecated(const JEXASNPrivateKeyInfo& key, ByteView password,
                                                JEXASNEncryptedPrivateKeyInfo& encrypted) {
  const JEXTraceScope scope("KMLYR_GetEncryptedPrivateKeyInfoDeprecated()");
  JEXKRYUtility::getEncryptedPrivateKeyInfo(JEXASNOID::Type::PBE_SHA1_3DES_CBC, key, password, encrypted,
                                            requireFactory().get());
}

bool KMLYR_Within(const JEXASNValidity& validity) {
  const JEXTraceScope scope("KMLYR_Within()");
  // The clock is read once, so both ends are compared with the same moment. For a period from 100
  // to 200 seconds, 100 and 200 lie within and 201 does not.
  const int64_t now = jex_time().seconds();
  return validity.notBefore.get_value() <= now && now <= validity.notAfter.get_value();
}

// When a ring is turned into a database, this decides whether the first record can become the
// default key.
bool KMLYR_IsEncryptedPrivateKeyInfoPresent(const JEXASNKeyRecord& record) {
  const JEXTraceScope scope("KMLYR_IsEncryptedPrivateKeyInfoPresent()");
  return record.getEncryptedPrivateKeyInfo() != nullptr;
}

}  // namespace jex
