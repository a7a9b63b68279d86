/*
 * Creates key databases, either as files or in memory, and registers each under a handle. For a
 * file, the path is made absolute, the kind is chosen from extension and type, and the names and
 * folder of the files are fixed before any of them is made. Both ways then end in the same tail,
 * which sets the algorithm factory, inserts the default CA certificates if wanted, and registers
 * the store. When that tail fails for a file, the store is closed first and the files are then
 * removed by the names fixed earlier. The exported functions add tracing and fill in defaults.
 */
#include "keydb/create.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/path_walk.h"
#include "base/scope_exit.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/open.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "keydb/files.h"
#include "keydb/jexkmtrustca.h"
#include "keydb/keystore_type.h"
#include "keydb/open.h"
#include "runtime/files.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

enum class FileKind { KeyDatabase, Pkcs12 };

// A PKCS#12 extension outweighs the type: .p12 with JEXKM_KEYSTORE_LYR still gives Pkcs12. With
// another extension the type decides, so .kdb with JEXKM_KEYSTORE_PKCS12 gives Pkcs12 too. An
// unknown type throws only when the extension has not settled the matter.
FileKind kindToCreate(std::string_view extension, JEXKM_KeystoreType type) {
  if (extension == ".p12" || extension == ".pfx") return FileKind::Pkcs12;
  switch (type) {
    case JEXKM_KEYSTORE_PKCS12:
    case JEXKM_KEYSTORE_PKCS12_STRONG: return FileKind::Pkcs12;
    case JEXKM_KEYSTORE_NONE:
    case JEXKM_KEYSTORE_DEFAULT:
    case JEXKM_KEYSTORE_LYR:
    case JEXKM_KEYSTORE_DEFAULT_STRONG:
    case JEXKM_KEYSTORE_LYR_STRONG: return FileKind::KeyDatabase;
    default: traceDetail("unknown type = ", type); throw JEXKM_ERR_EXPORT_TYPE;
  }
}

/// Fails when any of the files exists, and leaves nothing behind when it fails.
std::unique_ptr<JEXDataStore> createFile(FileKind kind, const JEXDBConnectInfo::FILE& info,
                                         const NewDatabaseFiles& files) {
  if (kind == FileKind::Pkcs12) return std::make_unique<JEXP12DataStore>(info);
  const auto manager = JEXDBManager::connectDB(info);
  // Armed only after connectDB has succeeded. Were it armed before, a create that failed because a
  // file exists would delete that existing database.
  ScopeExit takeBack([&] { files.remove(); });
  auto store = std::make_unique<JEXDBDataStore>(*manager);
  takeBack.dismiss();
  return store;
}

/// The store is registered last, so that a failure has no handle to take back.
int finishCreate(std::unique_ptr<JEXDataStore> store, const JEXKRYAlgorithmFactory& factory,
                 bool insertDefaultCAs, JEXKM_DB_HANDLE* handle, const JEXSharedPtr<JEXString>& text = {}) {
  // The store receives a clone, not the factory that the caller holds.
  store->setAlgorithmFactory(factory.clone());
  // A failed insertion throws here, before any handle has been given out.
  if (insertDefaultCAs) throwIfFailed(KMLYR_InsertDefaultTrustCACert(*store, JEXKM_CA_SET_DEFAULT));
  return registerStore(std::move(store), handle, text);
}

}  // namespace

// A stash, and whatever lies beside a PKCS#12 file, is not of a create's making. The files are made through
// no link but ours and root's, so the folder is walked as the writer walks it.
NewDatabaseFiles::NewDatabaseFiles(const JEXString& path, JEXKM_KeystoreType type) {
  Walk walk = walkToFolderOf(path, LinkRule::Private);
  // Otherwise folder_ stays empty and remove() does nothing.
  if (walk.end == Walk::End::Reached) folder_ = std::move(walk.folder);
  // For /a/b/key.kdb this is key.kdb. The bare name must come first, because the companions are
  // derived from front(), and all names must stay relative to folder_.
  names_.push_back(path.substr(path.rfind('/') + 1));
  JEXString extension;
  // A PKCS#12 store is a single file, so its list ends with one name. For an unknown type
  // kindToCreate() throws here, before any file exists.
  if (jex_extnname(extension, path) != 0 || kindToCreate(extension, type) == FileKind::Pkcs12) return;
  names_.push_back(DeriveDbFileName(names_.front(), kRequestDbExtension));
  names_.push_back(DeriveDbFileName(names_.front(), kCrlDbExtension));
}

// Works from the open folder and the stored names alone, so the path is not resolved again.
// Results of unlinkat are ignored, since a file that was never made is no problem here.
void NewDatabaseFiles::remove() const noexcept {
  if (!folder_) return;
  for (const JEXString& name : names_) {
    unlinkat(folder_.get(), name.c_str(), 0);
    // Only the removal of its journals allocates, and they do no harm.
    guarded([&] {
      JEXUtility::removeJournals(folder_.get(), name);
      return JEXKM_OK;
    });
  }
}

// A null fileName counts as empty text, whereas a null password or handle is refused. *handle is 0
// after any failure that comes before registration.
int KMLYR_CreateNewKeyDb(const char* fileName, const char* password, int64_t expireTime,
                         JEXKM_KeystoreType dbType, bool insertDefaultCAs, bool /*fipsConnect*/,
                         JEXKM_DB_HANDLE* handle) noexcept {
  return engineEntry("KMLYR_CreateNewKeyDb()", [&] {
    if (!handle || !password) return JEXKM_ERR_NULL_PARAMETER;
    *handle = 0;

    JEXString path;
    JEXString extension;
    throwIfFailed(KMLYR_GetFullPathName(path, JEXString(textOrEmpty(fileName))));
    traceDetail(fileName);
    throwIfFailed(KMLYR_GetExtensionName(extension, path));

    const bool strong = isStrongType(dbType);
    const auto encryptor = takePassword(password, !strong);
    // Fetched before anything is written, so that a missing factory fails the call without a file
    // to take back.
    const SharedFactory factory = requireFactory();
    const FileKind kind = kindToCreate(extension, dbType);
    // An empty password is refused for PKCS#12 only; for a key database it goes on to
    // createFile().
    if (kind == FileKind::Pkcs12 && encryptor.getLength() == 0) return JEXKM_ERR_NULL_PARAMETER;

    // Must precede createFile(), because building the list can throw or run out of memory, and by
    // then there must be nothing to clean up.
    const NewDatabaseFiles files(path, dbType);
    auto store = createFile(kind, {path, encryptor, JEXDBConnectInfo::Mode::Create, strong}, files);
    // A guard of its own turns exceptions into a code. Without it they would leave the outer body
    // directly and skip the removal below.
    const int code = guarded([&] {
      // Zero or a negative time sets no expiry, and neither does a PKCS#12 store, for which
      // managerOf() gives null.
      if (JEXDBManager* manager = managerOf(*store); manager && expireTime > 0) {
        manager->setPasswordExpireTime(expireTime);
      }
      return finishCreate(std::move(store), *factory, insertDefaultCAs, handle);
    });
    if (code != JEXKM_OK) {
      // Matters when the failure came before the store was moved into finishCreate(), for example
      // from setPasswordExpireTime(). The store has to be gone before its files are.
      store.reset();
      files.remove();
    }
    return code;
  });
}

// No file name means no kind to choose: the type only tells whether the database is strong. An
// empty password is refused for every type.
int KMLYR_CreateNewKeyDb(const char* password, bool insertDefaultCAs, JEXKM_DB_HANDLE* handle,
                         JEXKM_KeystoreType dbType) noexcept {
  return engineEntry("KMLYR_CreateNewKeyDb(data)", [&] {
    if (!handle || !password) return JEXKM_ERR_NULL_PARAMETER;
    *handle = 0;

    const bool strong = isStrongType(dbType);
    const auto encryptor = takePassword(password, !strong);
    const SharedFactory factory = requireFactory();
    if (encryptor.getLength() == 0) return JEXKM_ERR_NULL_PARAMETER;

    // The registration gets the same shared string that the store was opened on.
    const auto text = makeShared<JEXString>();
    auto store = JEXUtility::openDataStoreString(encryptor, text, /*readOnly=*/false, strong);
    return finishCreate(std::move(store), *factory, insertDefaultCAs, handle, text);
  });
}

}  // namespace jex

using namespace jex;

int JEXKM_CreateNewKeyDbEx(const char* fileName, const char* password, long expireTime,
                           JEXKM_KeystoreType dbType, int insertDefaultCAs, int fipsConnect,
                           JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_CreateNewKeyDbEx", [&] {
    const int code =
        KMLYR_CreateNewKeyDb(fileName, password, expireTime, dbType, insertDefaultCAs, fipsConnect, handle);
    return traceOutcome(code, "keyDbHandle", handle);
  });
}

// Fixes the type to JEXKM_KEYSTORE_LYR, which is not a strong one, and always inserts the default
// CA certificates.
int JEXKM_CreateNewKeyDb(const char* fileName, const char* password, long expireTime,
                         JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_CreateNewKeyDb", [&] {
    const int code = KMLYR_CreateNewKeyDb(fileName, password, expireTime, JEXKM_KEYSTORE_LYR,
                                          /*insertDefaultCAs=*/true, /*fipsConnect=*/false, handle);
    return traceOutcome(code, "keyDbHandle", handle);
  });
}

int JEXKM_CreateNewKeyDbFIPS(const char* fileName, const char* password, long expireTime,
                             JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_CreateNewKeyDbFIPS", [&] {
    const int code = KMLYR_CreateNewKeyDb(fileName, password, expireTime, JEXKM_KEYSTORE_LYR,
                                          /*insertDefaultCAs=*/true, /*fipsConnect=*/true, handle);
    return traceOutcome(code, "keyDbHandle", handle);
  });
}

int JEXKM_CreateNewKeyDbDataType(const char* password, int insertDefaultCAs, JEXKM_KeystoreType dbType,
                                 JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_CreateNewKeyDbDataType", [&] {
    return traceOutcome(KMLYR_CreateNewKeyDb(password, insertDefaultCAs, handle, dbType), "keyDbHandle",
                        handle);
  });
}

// Same as JEXKM_CreateNewKeyDbDataType with JEXKM_KEYSTORE_DEFAULT.
int JEXKM_CreateNewKeyDbData(const char* password, int insertDefaultCAs, JEXKM_DB_HANDLE* handle) {
  return exportEntry("JEXKM_CreateNewKeyDbData", [&] {
    const int code = KMLYR_CreateNewKeyDb(password, insertDefaultCAs, handle, JEXKM_KEYSTORE_DEFAULT);
    return traceOutcome(code, "keyDbHandle", handle);
  });
}
