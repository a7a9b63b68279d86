/*
 * Opens key databases, from a file or from bytes in memory, and closes them again by handle. The
 * exported functions at the end trace the outcome, unpack descriptors and deal with long
 * passwords; the real work is in the two KMLYR_OpenKeyDb functions. Both check their arguments,
 * need a process-wide algorithm factory, open a store and pass it through finishOpen to
 * registerStore, which hands out the handle. Registration is the last step, so an open that fails
 * before it leaves nothing to close.
 */
#include "keydb/open.h"

#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/open.h"
#include "jexlyr/store/pkcs12/nodup_view.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "jexlyr/store/stash.h"
#include "keydb/files.h"
#include "keydb/jexkmpkcs11.h"
#include "keydb/keystore_type.h"
#include "keydb/long_password.h"
#include "registry/jexkmdb.h"
#include "runtime/files.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"
#include "runtime/memory.h"

namespace jex {
namespace {

// Matches the mode exactly, with null read as "rw": "ro" gives true, while "RO" or "r" throws. The
// error is thrown as a bare code because the return value already carries the answer.
bool isReadOnlyMode(const char* mode) {
  const std::string_view text = mode ? mode : kReadWrite;
  if (text != kReadWrite && text != kReadOnly) throw JEXKM_ERR_PARAMETER;
  return text == kReadOnly;
}

/// Without a stash the open goes on with an empty password.
JEXNOXPasswordEncryptor givenOrStashed(const char* password, const char* fileName) {
  // Only null leads to the stash. An empty string counts as a password that was given.
  if (password) return takePassword(password);

  JEXNOXPasswordEncryptor encryptor;
  encryptor.stepUp();
  if (const auto stashed = stashedPassword(fileName)) encryptor = *stashed;
  return encryptor;
}

// Retries only while the store reports Busy, and throws the translated error code instead of the
// JEXException. With kOpenAttempts at 2, a first Busy costs one pause of 1000 ms and a second one
// is final; a wrong password fails at once.
std::unique_ptr<JEXDataStore> openPatiently(const JEXPasswordEncryptor& password, const JEXString& path,
                                            bool readOnly) {
  for (int attempt = 1;; ++attempt) {
    try {
      return JEXUtility::openDataStore(password, path, readOnly);
    } catch (const JEXException& exception) {
      if (exception.getError() != DbError::Busy || attempt == kOpenAttempts)
        throw KMLYR_GetErrorCode(exception);
    }
    // Reached only after a Busy with an attempt left, since the other paths return or throw.
    jex_sleep(kBusyPauseMilliseconds);
  }
}

// Takes over the store, so a refusal on the way destroys it and leaves the handle unwritten. The
// store gets its own clone of the factory, whatever replaces the process-wide one later.
int finishOpen(std::unique_ptr<JEXDataStore> store, const JEXKRYAlgorithmFactory& factory, bool readOnly,
               ExpiredPassword expired, JEXKM_DB_HANDLE* handle, const JEXSharedPtr<JEXString>& text = {}) {
  store->setAlgorithmFactory(factory.clone());

  const JEXDBManager* manager = managerOf(*store);
  // Only a store with a manager can be refused here. Callers that change a password or ask for its
  // expiry pass Accept, or an expired database could never be given a new password.
  if (manager && expired == ExpiredPassword::Refuse && manager->isPasswordExpired()) {
    return JEXKM_ERR_PASSWORD_EXPIRATION_TIME;
  }
  // The cast has to look at the bare store, before it disappears into the wrapper. A PKCS#12 store
  // opened for writing is registered unwrapped.
  if (readOnly && dynamic_cast<JEXP12DataStore*>(store.get())) {
    store = std::make_unique<JEXDataStore_nodupCerts>(JEXSharedPtr<JEXDataStore>(std::move(store)));
  }
  return registerStore(std::move(store), handle, text);
}

}  // namespace

JEXNOXPasswordEncryptor takePassword(const char* password, bool flag) {
  JEXBuffer source = JEXKRYUtility::getPasswordAsBuffer(password);
  JEXNOXPasswordEncryptor encryptor;
  encryptor.stepUp();
  encryptor.setPasswordFromSource(source, flag);
  return encryptor;
}

// Takes the name of the database, not that of the stash. A JEXException of whatever cause comes
// out as no stash; other exceptions, such as std::bad_alloc, still reach the caller.
std::optional<JEXTmpPasswordEncryptor> stashedPassword(const char* fileName) {
  try {
    return JEXUtility::parseOIDTable(fileName);
  } catch (const JEXException&) {
    return std::nullopt;
  }
}

int registerStore(std::unique_ptr<JEXDataStore> store, JEXKM_DB_HANDLE* handle,
                  const JEXSharedPtr<JEXString>& text) {
  const JEXDBManager* manager = managerOf(*store);
  if (!manager) return DBList_add(EntryType::OtherStore, std::move(store), handle, text);

  // Both values are taken before the call because the manager is reached through the store, and
  // the store is moved away in that argument list, where the order of evaluation is not fixed.
  const int64_t expireTime = manager->getPasswordExpireTime();
  auto duplicate = manager->duplicate();
  return DBList_add(EntryType::KeyDatabase, expireTime, std::move(duplicate), std::move(store), handle, text);
}

int KMLYR_OpenKeyDb(const char* fileName, const char* password, ExpiredPassword expired, const char* mode,
                    JEXKM_DB_HANDLE* handle) noexcept {
  return engineEntry("KMLYR_OpenKeyDb", [&] {
    JEXString path;
    // The full path serves the existence test and the open, while the stash is looked up under the
    // name as the caller gave it.
    throwIfFailed(KMLYR_GetFullPathName(path, JEXString(textOrEmpty(fileName))));
    traceDetail(fileName);
    const bool readOnly = isReadOnlyMode(mode);
    if (!handle) return JEXKM_ERR_NULL_PARAMETER;

    const auto encryptor = givenOrStashed(password, fileName);
    // This shared pointer keeps the factory alive until the open is done, even if another thread
    // installs a new one meanwhile.
    const SharedFactory factory = requireFactory();
    // Gives a missing file its own code before the store is tried.
    if (jex_access(path) != 0) return JEXKM_ERR_KEYDB_NOT_EXIST;
    return finishOpen(openPatiently(encryptor, path, readOnly), *factory, readOnly, expired, handle);
  });
}

int KMLYR_OpenKeyDb(const unsigned char* data, unsigned long length, const char* password, const char* mode,
                    JEXKM_DB_HANDLE* handle) noexcept {
  return engineEntry("KMLYR_OpenKeyDb(keyDbData)", [&] {
    const bool readOnly = isReadOnlyMode(mode);
    // An image has no file name to find a stash by, so here a null password is an error. Null data
    // passes only with a length of 0.
    if (!handle || !password || (!data && length != 0)) return JEXKM_ERR_NULL_PARAMETER;

    const SharedFactory factory = requireFactory();
    // One copy of the bytes is shared by the store and its list entry, so the caller may free the
    // buffer after the call.
    const auto text = makeShared<JEXString>(asText(bytesOrEmpty(data, length)));
    auto store = JEXUtility::openDataStoreString(JEXPasswordEncryptor(asBytes(password)), text, readOnly);
    return finishOpen(std::move(store), *factory, readOnly, ExpiredPassword::Refuse, handle, text);
  });
}

int KMLYR_CloseKeyDb(JEXKM_DB_HANDLE handle) noexcept {
  return engineEntry("KMLYR_CloseKeyDb()", [&] {
    // 0 is the value TemporaryHandle uses for holding nothing, so it is never a handle to close.
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    DBList_deleteDBEntry(handle);
    return JEXKM_OK;
  });
}

}  // namespace jex

using namespace jex;

int JEXKM_OpenKeyDbMode(const char* fileName, const char* password, const char* mode,
                        JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_OpenKeyDbMode", [&] {
    // The open may run a second time with a shortened password, and both runs write to the same
    // handle.
    const int code = tryWholeThenCut(password, [&](const char* attempt) {
      return KMLYR_OpenKeyDb(fileName, attempt, ExpiredPassword::Refuse, mode, handle);
    });
    return traceOutcome(code, "keyDbHandle", handle);
  });
}

int JEXKM_OpenKeyDb(const char* fileName, const char* password, JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_OpenKeyDb", [&] {
    return traceOutcome(JEXKM_OpenKeyDbMode(fileName, password, kReadWrite, handle), "keyDbHandle", handle);
  });
}

int JEXKM_OpenReqKeyDb(const char* fileName, const char* password, JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_OpenReqKeyDb", [&] {
    // Covers null and empty alike, before a file name is derived from it.
    if (textOrEmpty(fileName).empty()) return JEXKM_ERR_NULL_PARAMETER;
    // What gets opened is the key database that belongs to the given name, so the handle is one to
    // the key database.
    return JEXKM_OpenKeyDb(DeriveDbFileName(fileName, kKeyDbExtension).c_str(), password, handle);
  });
}

int JEXKM_OpenKeyDbX(const JEXKM_KeyStoreDescriptor* descriptor, JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_OpenKeyDbX", [&] {
    if (!descriptor) return JEXKM_ERR_NULL_PARAMETER;
    // Every kind other than a token is opened as a file.
    if (descriptor->kind == JEXKM_DESCRIPTOR_TOKEN) {
      return KMPKCS11_OpenCryptoToken(descriptor->moduleName, descriptor->tokenLabel, descriptor->password,
                                      handle);
    }

    // With useDefaultMode set, openMode is not read at all; the null passed on becomes "rw" in
    // isReadOnlyMode.
    const char* mode = descriptor->useDefaultMode ? nullptr : descriptor->openMode;
    return JEXKM_OpenKeyDbMode(descriptor->fileName, descriptor->password, mode, handle);
  });
}

int JEXKM_OpenKeyDbData(const unsigned char* data, unsigned long length, const char* password,
                        const char* mode, JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_OpenKeyDbData", [&] {
    // The password is tried once, as given, without the second attempt that files get.
    return traceOutcome(KMLYR_OpenKeyDb(data, length, password, mode, handle), "keyDbHandle", handle);
  });
}

int JEXKM_CloseKeyDb(JEXKM_DB_HANDLE handle) {
  return exportEntry("JEXKM_CloseKeyDb", handle, [&] {
    const int code = KMLYR_CloseKeyDb(handle);
    traceValue("JEXKM_CloseKeyDb", code);
    return code;
  });
}
