/*
 * Changes and stashes key database passwords, tells when they expire and whether one is needed.
 * The KMLYR functions that need the database open it under a TemporaryHandle, which closes it on
 * every way out, and the exported ones add the retry with a shortened password. A change goes to
 * the database first and to an existing stash second, so the stash is not touched unless the
 * database took the new password.
 */
#include "keydb/passwords.h"

#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/stash.h"
#include "keydb/jexkmpkcs11.h"
#include "keydb/long_password.h"
#include "keydb/open.h"
#include "registry/open_database.h"
#include "runtime/files.h"
#include "runtime/frame.h"
#include "runtime/memory.h"

namespace jex {
namespace {

// Tells a missing password from an empty one: null gives JEXKM_ERR_NULL_PARAMETER, "" gives
// JEXKM_ERR_NEW_PASSWORD.
int checkNewPassword(const char* password) {
  if (!password) return JEXKM_ERR_NULL_PARAMETER;
  return *password ? JEXKM_OK : JEXKM_ERR_NEW_PASSWORD;
}

// The counterpart of stashedPassword: both go by the name of the database. Any result but 0 counts
// as a failed write.
int writeStash(const char* fileName, const char* password) {
  const int result = JEXUtility::constructOIDTable(fileName, JEXPasswordEncryptor(asBytes(password)));
  return result == 0 ? JEXKM_OK : JEXKM_ERR_FILE_WRITE;
}

}  // namespace

int KMLYR_ChangeKeyDbPwd(const char* fileName, const char* oldPassword, const char* newPassword,
                         int64_t expireTime) noexcept {
  const auto change = [&] {
    throwIfFailed(checkNewPassword(newPassword));
    TemporaryHandle handle;
    // Accept, because an expired password is just what a caller comes here to replace.
    throwIfFailed(KMLYR_OpenKeyDb(fileName, oldPassword, ExpiredPassword::Accept, kReadWrite, handle.out()));
    // Declared after the handle and so destroyed before it, while the entry is still registered.
    const OpenDatabase db(handle.get());

    // The open does not give back the password it found, so the stash is read once more for
    // changePassword, which needs the old one.
    const auto old = oldPassword ? JEXPasswordEncryptor(asBytes(oldPassword)) : stashedPassword(fileName);
    // Without a stash the open may have succeeded with an empty password, but a null old password
    // is still refused here. To change from an empty password the caller passes "".
    if (!old) return JEXKM_ERR_NULL_PARAMETER;

    // The new password and its expiry time belong together: commit comes after both, and an
    // exception from either skips it.
    JEXDataStore::Transaction transaction(db.store());
    db.store().changePassword(*old, JEXPasswordEncryptor(asBytes(newPassword)));
    // A store registered without a manager has no keyDb, and expireTime is then ignored.
    if (const auto& manager = db.entry().keyDb) manager->setPasswordExpireTime(expireTime);
    transaction.commit();
    return JEXKM_OK;
  };
  return engineEntry("KMLYR_ChangeKeyDbPwd()", change, JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
}

int KMLYR_GetKeyDbPwdExpireTime(const char* fileName, const char* password, long* expireTime) noexcept {
  const auto query = [&] {
    if (!expireTime) return JEXKM_ERR_NULL_PARAMETER;
    TemporaryHandle handle;
    // Read-only is enough, and Accept lets the time be read even after it has passed.
    throwIfFailed(KMLYR_OpenKeyDb(fileName, password, ExpiredPassword::Accept, kReadOnly, handle.out()));
    const OpenDatabase db(handle.get());

    // Null for a store that is no key database, for which the time reported is 0.
    const auto& manager = db.entry().keyDb;
    *expireTime = manager ? manager->getPasswordExpireTime() : 0;
    return JEXKM_OK;
  };
  return engineEntry("KMLYR_GetKeyDbPwdExpireTime", query, JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
}

int KMLYR_IsPasswordRequiredKeyDb(const char* fileName, bool* required) noexcept {
  return engineEntry("KMLYR_IsPasswordRequiredKeyDb()", [&] {
    if (!fileName || !required) return JEXKM_ERR_NULL_PARAMETER;
    // Tested first, since a missing file would otherwise fail to open below and pass for one that
    // needs a password.
    if (jex_access(fileName) != 0) return JEXKM_ERR_KEYDB_NOT_EXIST;

    TemporaryHandle handle;
    // The password must be "" and not null, which would bring in the stash and let a protected
    // database open.
    const int code = KMLYR_OpenKeyDb(fileName, "", ExpiredPassword::Refuse, kReadOnly, handle.out());
    // Running out of memory says nothing about the password, so it is reported as an error. Any
    // other failure to open, expiry included, sets required to true.
    throwIfMemoryRanOut(code);
    *required = code != JEXKM_OK;
    return JEXKM_OK;
  });
}

int KMLYR_CheckPasswordStrength(const char* password) noexcept {
  return engineEntry("KMLYR_CheckPasswordStrength()",
                     [&] { return JEXUtility::checkPasswordStrength(asBytes(password)); });
}

}  // namespace jex

using namespace jex;

int JEXKM_StashKeyDbPwdEx(const char* fileName, const char* password, bool /*flag*/) {
  return exportEntry("JEXKM_StashKeyDbPwdEx", [&] {
    if (!fileName || !password) return JEXKM_ERR_NULL_PARAMETER;
    // Keeps a stash from being written for a database that does not exist.
    if (!JEXKM_IsFilePresent(fileName)) return JEXKM_ERR_KEYDB_NOT_EXIST;
    return tryWholeThenCut(password, [&](const char* attempt) { return writeStash(fileName, attempt); });
  });
}

int JEXKM_StashKeyDbPwd(const char* fileName, const char* password) {
  return exportEntry("JEXKM_StashKeyDbPwd", [&] { return JEXKM_StashKeyDbPwdEx(fileName, password, false); });
}

int JEXKM_ChangeKeyDbPwd(const char* fileName, const char* oldPassword, const char* newPassword,
                         long expireTime) {
  return exportEntry("JEXKM_ChangeKeyDbPwd", [&] {
    throwIfFailed(checkNewPassword(newPassword));
    // Settled before the change. Only a stash that can be read already, and for which
    // mayDisposeOfCompanions agrees, is rewritten later; none is created where there was none.
    const bool hasStash =
        fileName && stashedPassword(fileName) && JEXUtility::mayDisposeOfCompanions(fileName);
    // A failure throws past the stash code, so the old stash stays with the old password. The new
    // password is passed whole on each attempt; only the old one is shortened.
    throwIfFailed(tryWholeThenCut(oldPassword, [&](const char* attempt) {
      return KMLYR_ChangeKeyDbPwd(fileName, attempt, newPassword, expireTime);
    }));

    if (!hasStash) return JEXKM_OK;
    // Never cut: the database now has the whole of it. Whatever goes wrong, the code must tell the caller so.
    const int code = guarded([&] { return writeStash(fileName, newPassword); });
    return code == JEXKM_OK ? JEXKM_OK : JEXKM_ERR_FILE_WRITE;
  });
}

int JEXKM_ChangeKeyDbPwdX(const JEXKM_KeyStoreDescriptor* descriptor) {
  return exportEntry("JEXKM_ChangeKeyDbPwdX", [&] {
    if (!descriptor) return JEXKM_ERR_NULL_PARAMETER;
    // A token takes the old and new passwords only; newPasswordExpireTime is used for files alone.
    if (descriptor->kind == JEXKM_DESCRIPTOR_TOKEN) {
      return KMPKCS11_ChangeCryptoTokenPassword(descriptor->moduleName, descriptor->tokenLabel,
                                                descriptor->password, descriptor->newPassword);
    }

    return JEXKM_ChangeKeyDbPwd(descriptor->fileName, descriptor->password, descriptor->newPassword,
                                descriptor->newPasswordExpireTime);
  });
}

int JEXKM_GetKeyDbPwdExpireTime(const char* fileName, const char* password, long* expireTime) {
  return exportEntry("JEXKM_GetKeyDbPwdExpireTime", [&] {
    return tryWholeThenCut(password, [&](const char* attempt) {
      return KMLYR_GetKeyDbPwdExpireTime(fileName, attempt, expireTime);
    });
  });
}

int JEXKM_CheckPasswordStrength(const char* password) {
  // Null is answered with JEXKM_OK here and never reaches the check.
  return exportEntry("JEXKM_CheckPasswordStrength",
                     [&] { return password ? KMLYR_CheckPasswordStrength(password) : JEXKM_OK; });
}
