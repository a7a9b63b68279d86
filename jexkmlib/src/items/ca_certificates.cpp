/*
 * Stores a certificate that comes without a key and lets validation decide whether it is marked as
 * trusted. The exported call keeps an invalid certificate as untrusted, while other callers of
 * KMLYR_StoreCACertX can have it refused.
 */
#include "items/ca_certificates.h"

#include "jexkm/items.h"
#include "records/ec_named_curve.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "runtime/memory.h"
#include "validation/validate.h"

namespace jex {

int KMLYR_StoreCACertX(JEXKM_DB_HANDLE handle, ByteView der, const char* label,
                       WhenInvalid whenInvalid) noexcept {
  return engineEntry("KMLYR_StoreCACertX()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (textOrEmpty(label).empty() || der.empty()) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("keyLabel:", label);

    const OpenDatabase db(handle);
    const CertRef certificate = decodeCertRecord(der);
    KMLYR_CheckECNamedCurve(*certificate);
    requireUnusedLabel(db.store(), label);

    JEXCertItem item(certificate, itemLabel(label));
    try {
      // Throws when the certificate does not validate, so the next line is reached only on
      // success.
      KMLYR_ValidateCert(db, certificate);
      item.setTrusted(true);
    } catch (const JEXException&) {
      // Rethrowing leaves before the insert, so nothing is stored. Otherwise the failure is
      // dropped and the item goes in without the trusted mark.
      if (whenInvalid == WhenInvalid::Refuse) throw;
    }

    const bool stored = db.store().insertItem(item);
    if (!stored) traceDetail("insertItem: failed");
    // Done whether or not the insert succeeded, so that later validations do not work from a
    // set-up older than this attempt.
    db.dropValidationSetUp();
    return stored ? JEXKM_OK : JEXKM_ERR_DATABASE;
  });
}

namespace {

int KMLYR_StoreCACert(JEXKM_DB_HANDLE handle, ByteView der, const char* label) noexcept {
  return engineEntry("KMLYR_StoreCACert()",
                     [&] { return KMLYR_StoreCACertX(handle, der, label, WhenInvalid::StoreUntrusted); });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_StoreCACert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen, const char* label) {
  return exportEntry("JEXKM_StoreCACert", handle,
                     [&] { return KMLYR_StoreCACert(handle, bytesOrEmpty(der, derLen), label); });
}
