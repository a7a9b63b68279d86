// Exporting items into a database file or a PKCS#12 buffer, and one certificate into a file.

#include "asn1/x509.h"
#include "base/scope_exit.h"
#include "jexkm/transfer.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "keydb/create.h"
#include "keydb/open.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/armour.h"
#include "runtime/files.h"
#include "runtime/frame.h"
#include "runtime/memory.h"
#include "transfer/copy.h"

namespace jex {
namespace {

// The requested format plays no part here, and the items join those that the file already holds.
// Neither duplicate option is set by the exports, so when a label is taken, an item equal to the
// stored one counts as copied, while a certificate that differs from the stored one ends the
// export.
int exportToExistingFile(const JEXDataStore& source, const char* fileName, const char* password,
                         const CopyOptions& options) {
  TemporaryHandle target;
  throwIfFailed(KMLYR_OpenKeyDb(fileName, password, ExpiredPassword::Refuse, kReadWrite, target.out()));
  return KMLYR_ImportKeysDS(OpenDatabase(target.get()).store(), source, options);
}

int exportToNewFile(const JEXDataStore& source, const char* fileName, const char* password,
                    const CopyOptions& options, int format, bool fipsConnect) {
  // Any format other than JEXKM_EXPORT_PKCS12 gives the default type, without an error.
  const auto type = format == JEXKM_EXPORT_PKCS12 ? JEXKM_KEYSTORE_PKCS12 : JEXKM_KEYSTORE_DEFAULT;
  const NewDatabaseFiles files(fileName, type);
  TemporaryHandle target;
  throwIfFailed(KMLYR_CreateNewKeyDb(fileName, password, /*expireTime=*/0, type, /*insertDefaultCAs=*/false,
                                     fipsConnect, target.out()));
  // An empty file must not pass for an export.
  ScopeExit takeBack([&] { files.remove(); });
  const int code = KMLYR_ImportKeysDS(OpenDatabase(target.get()).store(), source, options);
  // Reached whenever the copy returns, even with the code for a label held by a different item.
  // The file then has the other items and is kept; only an exception lets takeBack remove it.
  takeBack.dismiss();
  return code;
}

int KMLYR_ExportKeys(JEXKM_DB_HANDLE handle, int format, const char* fileName, const char* password,
                     const JEXKM_LabelList* labels, bool fipsConnect) noexcept {
  return engineEntry("KMLYR_ExportKeys()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!fileName) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase source(handle);
    const CopyOptions options{.labels = labels};
    // The file's presence alone chooses the path. The format and fipsConnect have an effect only
    // when the file is new.
    return jex_access(fileName) == 0
               ? exportToExistingFile(source.store(), fileName, password, options)
               : exportToNewFile(source.store(), fileName, password, options, format, fipsConnect);
  });
}

int KMLYR_ExportKeysToPFXData(JEXKM_DB_HANDLE handle, void** data, uint32_t* dataLength, const char* password,
                              const JEXKM_LabelList* labels) noexcept {
  return engineEntry("KMLYR_ExportKeysToPFXData()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!data || !dataLength) return JEXKM_ERR_NULL_PARAMETER;
    // Has to follow the null checks, because it writes through both pointers. From here on, a
    // failure leaves the caller with cleared outputs rather than stale ones.
    clearOutputs(data, dataLength);

    const OpenDatabase source(handle);
    // Shared with the store below, which writes its encoding into it. The bytes are complete only
    // after the copy has committed its transaction, so they are read after that call.
    const auto image = makeShared<JEXString>();
    JEXP12DataStore target(JEXPasswordEncryptor(asBytes(textOrEmpty(password))), image, /*readOnly=*/false);
    // A code for items passed over does not stop the hand-out: the caller gets that code together
    // with the data of the items that were copied. What ends the copy is thrown, and skips the
    // hand-out.
    const int code = KMLYR_ImportKeysDS(target, source.store(), {.labels = labels});

    // The caller's slot is a void*, whose address cannot pass as a uint8_t**, so the block goes
    // through a local pointer.
    uint8_t* block = nullptr;
    handOutBytes(asBytes(*image), &block, dataLength);
    *data = block;
    return code;
  });
}

int KMLYR_ExportCert(JEXKM_DB_HANDLE handle, const char* label, const char* certFileName,
                     int format) noexcept {
  return engineEntry("KMLYR_ExportCert()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!certFileName || !label) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("label:", label);
    traceDetail("certFileName:", certFileName);

    // Pending requests and bare keys are not among the kinds looked for. A label that only such an
    // item has is therefore answered like an unknown one.
    const auto item =
        KMLYR_FindItemByLabel(OpenDatabase(handle).store(), label, {ItemKind::KeyCert, ItemKind::Cert});
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
    const ByteView der = item->certificate()->der();
    // DER is written as the stored bytes, without decoding them. Every other format value gives
    // the armoured text, for which the certificate must decode first.
    return format == JEXKM_CERT_FILE_DER
               ? KMLYR_WriteBufferToFile(certFileName, der)
               : KMLYR_WriteCertToBase64ArmorFile(certFileName, decode<JEXASNx509Certificate>(der));
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

// Any nonzero fipsConnect counts as true. It reaches only the creation of a new file.
int JEXKM_ExportKeysEx(JEXKM_DB_HANDLE handle, int format, const char* fileName, const char* password,
                       const JEXKM_LabelList* labels, int fipsConnect) {
  return exportEntry("JEXKM_ExportKeysEx", handle, [&] {
    return KMLYR_ExportKeys(handle, format, fileName, password, labels, fipsConnect != 0);
  });
}

int JEXKM_ExportKeys(JEXKM_DB_HANDLE handle, int format, const char* fileName, const char* password,
                     const JEXKM_LabelList* labels) {
  return exportEntry("JEXKM_ExportKeys", handle,
                     [&] { return KMLYR_ExportKeys(handle, format, fileName, password, labels, false); });
}

int JEXKM_ExportKeysToPFXData(JEXKM_DB_HANDLE handle, void** data, uint32_t* dataLength, const char* password,
                              const JEXKM_LabelList* labels, void* /*reserved*/) {
  return exportEntry("JEXKM_ExportKeysToPFXData", handle,
                     [&] { return KMLYR_ExportKeysToPFXData(handle, data, dataLength, password, labels); });
}

int JEXKM_ExportCert(JEXKM_DB_HANDLE handle, const char* label, const char* certFileName, int format) {
  return exportEntry("JEXKM_ExportCert", handle,
                     [&] { return KMLYR_ExportCert(handle, label, certFileName, format); });
}
