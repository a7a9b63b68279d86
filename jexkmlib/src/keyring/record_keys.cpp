/*
 * Decrypts, re-encrypts and checks the private keys that records carry. A change of password goes
 * through PasswordChange, which turns one encrypted key at a time into its plain form and back,
 * and which the three update functions apply to their containers in place. The check before use
 * decrypts each key that has a public counterpart and compares the two. Decryption needs the
 * process-wide factory.
 */
#include "keyring/record_keys.h"

#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"
#include "keydb/private_keys.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

// Holds what is needed for both passwords, so that one object serves all the records of a call.
class PasswordChange {
 public:
  // A null password counts as empty on either side.
  PasswordChange(const char* oldPassword, const char* newPassword)
      : old_(asBytes(textOrEmpty(oldPassword)), kRecordPasswordForms),
        new_(asBytes(textOrEmpty(newPassword)), kTransitIterations) {}

  /// Also where the passwords are the same, so that the checks and the store that follow decrypt the key
  /// without deriving it again.
  void applyTo(JEXASNEncryptedPrivateKeyInfo& encrypted) {
    JEXASNPrivateKeyInfo key;
    // Throws before `encrypted` is written, so a key that the old password does not open stays as
    // it was.
    KMLYR_GetPrivateKeyInfo(encrypted, old_, key);

    const JEXTraceScope scope("KMLYR_GetEncryptedPrivateKeyInfo()");
    JEXASNUtility::setDEREncoding(new_.encryptPrivateKey(JEXASNUtility::getDEREncoding(key)), encrypted);
  }

 private:
  KeyDecryptor old_;
  PasswordKey new_;
};

}  // namespace

// Encodes the structure, decrypts those bytes and decodes the result into `key`. The decryptor is
// the caller's, so that one can serve many keys.
void KMLYR_GetPrivateKeyInfo(const JEXASNEncryptedPrivateKeyInfo& encrypted, KeyDecryptor& decryptor,
                             JEXASNPrivateKeyInfo& key) {
  const JEXTraceScope scope("KMLYR_GetPrivateKeyInfo()");
  JEXASNUtility::setDEREncoding(
      decryptor.decrypt(JEXASNUtility::getDEREncoding(encrypted), requireFactory().get()), key);
}

void KMLYR_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(const JEXASNPrivateKeyInfo& key, ByteView password,
                                                        JEXASNEncryptedPrivateKeyInfo& encrypted) {
  const JEXTraceScope scope("KMLYR_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2()");
  JEXKRYUtility::getEncryptedPrivateKeyInfo(JEXASNOID::Type::PBE_MD2_DES_CBC, key, password, encrypted,
                                            requireFactory().get());
}

// Returns quietly when the two halves belong together. The label serves only the trace, to tell
// which record failed.
void requireKeyPair(const JEXASNSubjectPublicKeyInfo& publicKey, const JEXASNPrivateKeyInfo& privateKey,
                    std::string_view label) {
  const JEXKRYKeyPair pair{JEXKRYKey(publicKey), JEXKRYKey(privateKey)};
  if (JEXKRYUtility::checkKeyPair(pair, requireFactory().get())) return;
  traceDetail("checkKeyPair failed:", label);
  throw JEXKM_ERR_VALIDATION_KEY_PAIR;
}

// Changes no record. The first key that cannot be decrypted, or does not fit its public key, ends
// the check with an exception.
void requireOwnKeys(const DatabaseRecords& records, const char* password) {
  KeyDecryptor decryptor(asBytes(textOrEmpty(password)));
  const auto require = [&](const JEXASNEncryptedPrivateKeyInfo& encrypted,
                           const JEXASNSubjectPublicKeyInfo& publicKey, std::string_view label) {
    JEXASNPrivateKeyInfo key;
    KMLYR_GetPrivateKeyInfo(encrypted, decryptor, key);
    requireKeyPair(publicKey, key, label);
  };
  for (const JEXASNKeyRecord& record : records.keyRecords) {
    if (!KMLYR_IsEncryptedPrivateKeyInfoPresent(record)) continue;
    require(*record.getEncryptedPrivateKeyInfo(), record.getCertificate().tbsCertificate.subjectPublicKeyInfo,
            record.label.get_value());
  }
  for (const BareKeyRecord& record : records.bareKeys) {
    // With no public key known there is nothing to compare, so such a key is not even decrypted.
    if (record.publicKeyInfo.empty()) continue;
    require(record.encryptedPrivateKeyInfo, decode<JEXASNSubjectPublicKeyInfo>(record.publicKeyInfo),
            record.label);
  }
}

// Takes the new password before the old one, the reverse of PasswordChange's constructor; both are
// plain strings, so a mix-up would compile.
int KMLYR_UpdateKeysWithPasswd(JEXASNKeyRecordContainer& records, const char* newPassword,
                               const char* oldPassword) noexcept {
  return engineEntry("KMLYR_UpdateKeysWithPasswd()", [&] {
    PasswordChange change(oldPassword, newPassword);
    // Works in place and without a way back: if the second of three keys fails, the first is
    // already under the new password and the other two are still under the old one.
    for (JEXASNKeyRecord& record : records) {
      if (!KMLYR_IsEncryptedPrivateKeyInfoPresent(record)) continue;
      change.applyTo(record.recordType.certificateAndKey->encryptedPrivateKeyInfo);
    }
    return JEXKM_OK;
  });
}

int KMLYR_UpdateKeypairsWithPasswd(JEXASNKeyPairRecordContainer& records, const char* newPassword,
                                   const char* oldPassword) noexcept {
  return engineEntry("KMLYR_UpdateKeypairsWithPasswd()", [&] {
    PasswordChange change(oldPassword, newPassword);
    // Unlike a key record, a key-pair record is taken to have a key, so there is no test for one.
    for (JEXASNKeyPairRecord& record : records)
      change.applyTo(record.recordType.keyPair->encryptedPrivateKeyInfo);
    return JEXKM_OK;
  });
}

int KMLYR_UpdateBareKeysWithPasswd(std::vector<BareKeyRecord>& records, const char* newPassword,
                                   const char* oldPassword) noexcept {
  return engineEntry("KMLYR_UpdateBareKeysWithPasswd()", [&] {
    PasswordChange change(oldPassword, newPassword);
    // The label and publicKeyInfo stay valid, because only the encryption around the key changes.
    for (BareKeyRecord& record : records) change.applyTo(record.encryptedPrivateKeyInfo);
    return JEXKM_OK;
  });
}

}  // namespace jex
