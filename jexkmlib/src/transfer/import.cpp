// Importing from other databases, and from PKCS#12, PEM and PKCS#7 data.

#include <unordered_map>

#include "base/memory.h"
#include "base/scope_exit.h"
#include "items/ca_certificates.h"
#include "jexkm/transfer.h"
#include "jexlyr/store/pem/pem_store.h"
#include "jexlyr/store/pem/smime.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "keydb/open.h"
#include "records/jexkmdat.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "transfer/copy.h"
#include "transfer/pkcs7.h"

namespace jex {
namespace {

enum class FileKind { Pkcs7, Pem, Pkcs12 };

// Looks for a mark anywhere in the file name, not just at its end, and the first match in table
// order wins. So "old.p7b.pem" is Pkcs7, although it ends in ".pem". The comparison heeds case:
// "ca.PEM" matches nothing and falls to Pkcs12, as does every other unmarked name.
FileKind kindByName(std::string_view path) {
  constexpr std::pair<std::string_view, FileKind> kMarks[] = {{".p7", FileKind::Pkcs7},
                                                              {".eml", FileKind::Pkcs7},
                                                              {".smime", FileKind::Pkcs7},
                                                              {".arm", FileKind::Pem},
                                                              {".pem", FileKind::Pem}};
  // Leaves out the directories, so that "/certs.pem/store.p12" is judged by "store.p12". Without a
  // slash, rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  for (const auto& [mark, kind] : kMarks) {
    if (name.find(mark) != name.npos) return kind;
  }
  return FileKind::Pkcs12;
}

JEXPasswordEncryptor passwordOrEmpty(const char* password) {
  return JEXPasswordEncryptor(asBytes(textOrEmpty(password)));
}

/// A key bag that does not parse gives no item, so a copy would pass over it, and its success would tell the
/// caller that the source is no longer needed.
void refuseUnreadableKeys(const JEXDataStore& source) {
  if (source.holdsUnreadableKey()) throw JEXASNException(AsnStatus::InvalidValue, "a key bag");
}

// The common last step of the imports that read from a store. The key check comes before the copy,
// so a source with an unreadable key changes nothing in the target. The validation set-up is
// dropped on every way out, exceptions included, so that none made earlier outlives the copy.
int importInto(const OpenDatabase& target, const JEXDataStore& source, const CopyOptions& options = {}) {
  refuseUnreadableKeys(source);
  const ScopeExit drop([&] { target.dropValidationSetUp(); });
  return KMLYR_ImportKeysDS(target.store(), source, options);
}

// Stores each certificate by itself as a CA certificate instead of going through the copy, since a
// PKCS#7 message is read here as a list of records and not as a store.
int KMLYR_ImportKeysFromP7Data(JEXKM_DB_HANDLE handle, ByteView der) noexcept {
  return engineEntry("KMLYR_ImportKeysFromP7Data()", [&] {
    JEXKM_CertItemList* chain = nullptr;
    throwIfFailed(KMLYR_ExtractCertListFromPKCS7Data(der.data(), der.size(), &chain));
    // Keeps the head of the list, because the loop below moves chain along. It frees the records
    // on every way out.
    const RecordPtr<JEXKM_CertItemList> owner(chain);
    // All or none, so that a second attempt finds no certificate of the first in its way.
    const OpenDatabase db(handle);
    const ScopeExit drop([&] { db.dropValidationSetUp(); });
    // Declared after drop, and so destroyed before it: when a certificate fails, the transaction
    // ends first and the validation set-up is dropped afterwards.
    JEXDataStore::Transaction all(db.store());
    // Counts how often a label came up in this message; labels already in the database are not
    // considered. Three certificates with the subject "CN=A" become "CN=A", "CN=A (2)" and "CN=A
    // (3)", and two with an empty subject become "certificate" and "certificate (2)".
    std::unordered_map<JEXString, int> uses;
    // The list comes ordered with issuers before the certificates they issued, so a CA is already
    // stored when the next one down is added.
    for (; chain; chain = chain->next) {
      const ByteView certificate(chain->item->der, chain->item->derLen);
      // A subject may be empty, and a CA that changed its key has two certificates under one.
      JEXString label = chain->item->subject->dnString;
      if (label.empty()) label = "certificate";
      // The count is taken under the plain label before the suffix is added. Otherwise the next
      // certificate of the same subject would start again at 1.
      if (const int use = ++uses[label]; use > 1) label += " (" + std::to_string(use) + ")";
      throwIfFailed(KMLYR_StoreCACertX(handle, certificate, label.c_str(), WhenInvalid::StoreUntrusted));
    }
    all.commit();
    return JEXKM_OK;
  });
}

int KMLYR_ImportKeysFromPFXData(JEXKM_DB_HANDLE handle, const unsigned char* data, size_t dataLength,
                                const char* password) noexcept {
  return engineEntry("KMLYR_ImportKeysFromPFXData()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    // Null is accepted together with a length of 0, which makes an empty image.
    if (!data && dataLength != 0) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase target(handle);
    const auto image = makeShared<JEXString>(asText({data, dataLength}));
    // Its key bags may be in the clear.
    const ScopeExit wipe([&] { jex_memset(image.get()->data(), 0, image.get()->size()); });
    // The temporary store lasts until the end of this statement, so it is gone before wipe clears
    // the image that it shares.
    return importInto(target, JEXP12DataStore(passwordOrEmpty(password), image, /*readOnly=*/true));
  });
}

// The handle is not compared with 0 here, as the one caller has done so. A null password counts as
// an empty one.
int KMLYR_ImportKeysFromPemData(JEXKM_DB_HANDLE handle, ByteView text, const char* password,
                                const char* name) noexcept {
  return engineEntry("KMLYR_ImportKeysFromPemData()", [&] {
    const OpenDatabase target(handle);
    return importInto(target, JEXPemDataStore(passwordOrEmpty(password), text, name));
  });
}

int KMLYR_ImportKeysFromPFXFile(JEXKM_DB_HANDLE handle, const char* fileName, const char* password) noexcept {
  return engineEntry("KMLYR_ImportKeysFromPFXFile()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!fileName) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("", fileName);
    const FileKind kind = kindByName(fileName);
    // Judged by the name alone, before the file is touched. A PKCS#12 import without a password
    // thus gets this error even if the file does not exist, while PEM and PKCS#7 files may go
    // without.
    if (kind == FileKind::Pkcs12 && !password) return JEXKM_ERR_NULL_PARAMETER;

    if (jex_access(fileName) != 0) return JEXKM_ERR_FILE_OPEN_NOT_EXIST;
    JEXBuffer content = JEXBuffer::secret();
    if (JEXUtility::readBinaryFile(fileName, content) != 0) return JEXKM_ERR_FILE_OPEN;

    if (kind == FileKind::Pem) return KMLYR_ImportKeysFromPemData(handle, content, password, fileName);
    if (kind == FileKind::Pkcs12)
      return KMLYR_ImportKeysFromPFXData(handle, content.data(), content.size(), password);
    // The password is not used on this path. A message from which nothing could be taken is
    // reported with the PKCS#12 data code.
    const JEXBuffer message = JEXUtility::parseSMIME(content);
    return message.empty() ? JEXKM_ERR_INVALID_PKCS12_DATA : KMLYR_ImportKeysFromP7Data(handle, message);
  });
}

int KMLYR_ImportKeyDb(JEXKM_DB_HANDLE targetHandle, JEXKM_DB_HANDLE sourceHandle,
                      const CopyOptions& options) noexcept {
  return engineEntry("KMLYR_ImportKeyDb()", [&] {
    // The order of the handles sets the direction: first() is written to and second() is only
    // read.
    const OpenDatabasePair databases(targetHandle, sourceHandle);
    return importInto(databases.first(), databases.second().store(), options);
  });
}

int KMLYR_ImportKeys(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                     const CopyOptions& options) noexcept {
  return engineEntry("KMLYR_ImportKeys()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!fileName) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase target(handle);
    TemporaryHandle source;
    const auto open = [&](const char* with) {
      return KMLYR_OpenKeyDb(fileName, with, ExpiredPassword::Refuse, kReadOnly, source.out());
    };
    int code = open(password);
    // A null password is tried as it is first. Only when the opening rejects it as a null
    // parameter is the empty password tried; a password that the caller did give is never
    // replaced. The file name cannot be the cause, as it was checked above.
    if (code == JEXKM_ERR_NULL_PARAMETER && !password) code = open("");
    throwIfFailed(code);
    return importInto(target, OpenDatabase(source.get()).store(), options);
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_ImportKeysFromPFXFileEx(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                                  void* /*reserved*/) {
  return exportEntry("JEXKM_ImportKeysFromPFXFileEx", handle,
                     [&] { return KMLYR_ImportKeysFromPFXFile(handle, fileName, password); });
}

int JEXKM_ImportKeysFromPFXFile(JEXKM_DB_HANDLE handle, const char* fileName, const char* password) {
  return exportEntry("JEXKM_ImportKeysFromPFXFile", handle,
                     [&] { return KMLYR_ImportKeysFromPFXFile(handle, fileName, password); });
}

int JEXKM_ImportKeysFromPFXData(JEXKM_DB_HANDLE handle, const unsigned char* data, uint32_t dataLength,
                                const char* password, void* /*reserved*/) {
  return exportEntry("JEXKM_ImportKeysFromPFXData", handle,
                     [&] { return KMLYR_ImportKeysFromPFXData(handle, data, dataLength, password); });
}

// With checkLabel nonzero, a certificate that the target holds under another label ends the import
// instead of being relabelled.
int JEXKM_ImportKeysChkLabel(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                             const JEXKM_LabelList* labels, const char* newLabel, unsigned checkLabel) {
  return exportEntry("JEXKM_ImportKeysChkLabel", handle, [&] {
    return KMLYR_ImportKeys(handle, fileName, password,
                            {.labels = labels, .newLabel = newLabel, .checkLabel = checkLabel != 0});
  });
}

int JEXKM_ImportKeysEx(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                       const JEXKM_LabelList* labels, const char* newLabel) {
  return exportEntry("JEXKM_ImportKeysEx", handle, [&] {
    return KMLYR_ImportKeys(handle, fileName, password, {.labels = labels, .newLabel = newLabel});
  });
}

int JEXKM_ImportKeys(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                     const JEXKM_LabelList* labels) {
  // Goes through the exported JEXKM_ImportKeysEx(), so one call passes two export entries.
  return exportEntry("JEXKM_ImportKeys", handle,
                     [&] { return JEXKM_ImportKeysEx(handle, fileName, password, labels, nullptr); });
}

int JEXKM_ImportKeyDb(JEXKM_DB_HANDLE handle, JEXKM_DB_HANDLE srcDbHandle, const JEXKM_LabelList* labels,
                      const char* newLabel) {
  return exportEntry("JEXKM_ImportKeyDb", handle, [&] {
    // The export entry is given the target handle only, so the source handle is traced here.
    traceValue("srcDbHandle", srcDbHandle);
    return traceFailure(KMLYR_ImportKeyDb(handle, srcDbHandle, {.labels = labels, .newLabel = newLabel}));
  });
}
