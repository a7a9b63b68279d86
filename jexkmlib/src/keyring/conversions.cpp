// A key database into a key ring, and back. A ring has no default flag, so the default key travels as its
// first key record.

#include <array>
#include <ctime>

#include "base/memory.h"
#include "base/scope_exit.h"
#include "issuing/ca_choice.h"
#include "items/item_marks.h"
#include "jexkm/keyring.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "keydb/create.h"
#include "keydb/files.h"
#include "keydb/long_password.h"
#include "keydb/open.h"
#include "keydb/private_keys.h"
#include "keyring/jexkmwebdb.h"
#include "keyring/record_insertion.h"
#include "keyring/record_keys.h"
#include "keyring/record_mapping.h"
#include "registry/open_database.h"
#include "runtime/files.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"
#include "runtime/label_text.h"

namespace jex {
namespace {

/// A key ring's password as a C string, cut to the length that the format allows and wiped when it goes.
class RingPassword {
 public:
  explicit RingPassword(const char* password) {
    std::string_view(password).copy(text_.data(), kCutPasswordLength);
  }
  RingPassword(const RingPassword&) = delete;
  RingPassword& operator=(const RingPassword&) = delete;
  ~RingPassword() { jex_memset(text_.data(), 0, text_.size()); }

  const char* get() const { return text_.data(); }
  std::span<char> buffer() { return text_; }

 private:
  std::array<char, kCutPasswordLength + 1> text_{};
};

/// So that the result of a conversion can be opened.
int64_t refreshed(int64_t expiry) {
  constexpr int64_t kSixtyDays = int64_t{60} * 24 * 60 * 60;
  const int64_t now = std::time(nullptr);
  return expiry != 0 && expiry <= now ? now + kSixtyDays : expiry;
}

// From a database to a ring

/// Whether a write to `file` would reach the key database or a companion of it. Its store finds the
/// companions beside the file that the name leads to, its stash beside the name itself.
bool isPartOfDatabase(const JEXString& file, const JEXString& keyDb) {
  const JEXString target = resolvedPath(file);
  const auto reaches = [&](const JEXString& part) {
    return isSameFile(file, part) || resolvedPath(part) == target;
  };
  for (const JEXString& name : {keyDb, resolvedPath(keyDb)}) {
    if (reaches(name)) return true;
    for (const auto extension : {kRequestDbExtension, kCrlDbExtension, kStashExtension}) {
      if (reaches(DeriveDbFileName(name, extension))) return true;
    }
  }
  return false;
}

std::unique_ptr<JEXDBManager> KMLYR_ConnectKeyDbMode(const JEXString& path, const char* password) {
  const JEXTraceScope scope("KMLYR_ConnectKeyDbMode()");
  const JEXDBConnectInfo::FILE info{path, takePassword(password), JEXDBConnectInfo::Mode::ReadOnly};
  if (jex_access(path) != 0) throw JEXKM_ERR_KEYDB_NOT_EXIST;
  requireFactory();

  for (int attempt = 1;; ++attempt) {
    try {
      return JEXDBManager::connectDB(info);
    } catch (const JEXException& exception) {
      KMLYR_DumpException(exception);
      if (exception.getError() != DbError::Busy) throw;
      if (attempt == kOpenAttempts) throw JEXDBException(DbError::AccessDenied);
    }
    jex_sleep(kBusyPauseMilliseconds);
  }
}

/// With the default key last, since the writer reverses each list.
DatabaseRecords recordsOf(const JEXDBManager& manager) {
  auto defaultKey = KMLYR_KeyDbGetDefaultKeyRec(manager);
  // An iterator holds its records as they were, so taking all three first leaves a writer hardly any time to
  // turn a request into a key between them.
  const auto keyRecords = manager.getKeyRecordIterator();
  const auto keyPairs = manager.getKeyPairRecordIterator();
  const auto bareKeys = manager.store().getIterator(ItemKind::Key);
  const auto crls = manager.getCRLRecordIterator();

  DatabaseRecords records;
  while (auto record = manager.getNextKeyRecord(*keyRecords)) {
    if (!defaultKey || record->compare(*defaultKey) != 0) records.keyRecords.push_back(std::move(record));
  }
  if (defaultKey) records.keyRecords.push_back(std::move(defaultKey));
  while (auto record = manager.getNextKeyPairRecord(*keyPairs)) records.keyPairs.push_back(std::move(record));
  while (const JEXStoreItem* item = bareKeys->next()) {
    BareKeyRecord& record = records.bareKeys.emplace_back();
    record.label = item->getLabelAsString();
    item->getEncKeyInfo(record.encryptedPrivateKeyInfo);
  }
  while (auto record = manager.getNextCRLRecord(*crls)) records.crls.push_back(std::move(record));
  return records;
}

int updateKeys(DatabaseRecords& records, const char* newPassword, const char* oldPassword) {
  int code = KMLYR_UpdateKeysWithPasswd(records.keyRecords, newPassword, oldPassword);
  if (code == JEXKM_OK) code = KMLYR_UpdateKeypairsWithPasswd(records.keyPairs, newPassword, oldPassword);
  if (code == JEXKM_OK) code = KMLYR_UpdateBareKeysWithPasswd(records.bareKeys, newPassword, oldPassword);
  return code;
}

int KMLYR_Kdb2Kyr(const char* kdbFile, const char* kdbPwd, const char* kyrFile, const char* kyrPwd) noexcept {
  return engineEntry("KMLYR_Kdb2Kyr()", [&]() -> int {
    if (!kyrFile || !kdbFile) return JEXKM_ERR_NULL_PARAMETER;
    JEXString path;
    throwIfFailed(KMLYR_GetFullPathName(path, kdbFile));
    if (isPartOfDatabase(JEXString(kyrFile), path)) return JEXKM_ERR_PARAMETER;

    auto manager = KMLYR_ConnectKeyDbMode(path, kdbPwd);
    const int64_t expiry = manager->getPasswordExpireTime();
    DatabaseRecords records = recordsOf(*manager);
    manager.reset();

    throwIfFailed(updateKeys(records, kyrPwd, kdbPwd));
    return WebDb_Write(kyrFile, kyrPwd, refreshed(expiry), records);
  });
}

// From a ring to a database

int fillDatabase(JEXKM_DB_HANDLE handle, const DatabaseRecords& records) {
  const int code = KMLYR_InsertKeyRecords(handle, records.keyRecords, {.ignoreDup = true, .preferNew = true});
  if (!records.keyRecords.empty() && KMLYR_IsEncryptedPrivateKeyInfoPresent(records.keyRecords.front())) {
    // This fails for a record that was passed over as a duplicate, which leaves no default.
    throwIfMemoryRanOut(KMLYR_SetDefaultKeyByLabel(
        handle, KMLYR_GetStringFromJEXASNLabelString(records.keyRecords.front().label).get()));
  }
  throwIfFailed(code);

  if (!records.keyPairs.empty()) throwIfFailed(KMLYR_InsertKeyPairRecords(handle, records.keyPairs));
  if (!records.bareKeys.empty()) throwIfFailed(KMLYR_InsertBareKeyRecords(handle, records.bareKeys));
  return records.crls.empty() ? JEXKM_OK : KMLYR_InsertCRLRecords(handle, records.crls);
}

int KMLYR_Kyr2Kdb(const char* kyrFile, const char* kyrPwd, const char* kdbFile, const char* kdbPwd) noexcept {
  return engineEntry("KMLYR_Kyr2Kdb()", [&] {
    int64_t expiry = 0;
    DatabaseRecords records;
    throwIfFailed(WebDb_ReadAll(kyrFile, kyrPwd, expiry, records));
    throwIfFailed(updateKeys(records, kdbPwd, kyrPwd));
    requireOwnKeys(records, kdbPwd);

    const NewDatabaseFiles files(kdbFile, JEXKM_KEYSTORE_LYR);
    JEXKM_DB_HANDLE handle = 0;
    throwIfFailed(KMLYR_CreateNewKeyDb(kdbFile, kdbPwd, refreshed(expiry), JEXKM_KEYSTORE_LYR,
                                       /*insertDefaultCAs=*/false, /*fipsConnect=*/false, &handle));
    const ScopeExit close([&] { JEXKM_CloseKeyDb(handle); });
    ScopeExit takeBack([&] { files.remove(); });

    // The transaction saves a sync per record. It also commits what came before a failure.
    const OpenDatabase db(handle);
    JEXDataStore::Transaction transaction(db.store());
    const int code = guarded([&] { return fillDatabase(handle, records); });
    throwIfMemoryRanOut(code);
    transaction.commit();
    takeBack.dismiss();
    return code;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_Kdb2Kyr(const char* kdbFile, const char* kdbPwd, const char* kyrFile, const char* kyrPwd) {
  return exportEntry("JEXKM_Kdb2Kyr", [&]() -> int {
    if (!kyrPwd || !kdbPwd) return JEXKM_ERR_NULL_PARAMETER;

    const RingPassword ringPassword(kyrPwd);
    return tryWholeThenCut(kdbPwd, [&](const char* attempt) {
      return KMLYR_Kdb2Kyr(kdbFile, attempt, kyrFile, ringPassword.get());
    });
  });
}

int JEXKM_Kyr2Kdb(const char* kyrFile, const char* kyrPwd, const char* kdbFile, const char* kdbPwd) {
  return exportEntry("JEXKM_Kyr2Kdb", [&]() -> int {
    if (!kyrFile || !kyrPwd || !kdbFile || !kdbPwd) return JEXKM_ERR_NULL_PARAMETER;

    RingPassword ringPassword(kyrPwd);
    if (std::strlen(kyrPwd) > kOldPasswordLengths[0]) {
      throwIfFailed(WebDb_TryPasswords(kyrFile, kyrPwd, ringPassword.buffer()));
    }
    return KMLYR_Kyr2Kdb(kyrFile, ringPassword.get(), kdbFile, kdbPwd);
  });
}
