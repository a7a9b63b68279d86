// A pending request as a record.

#include "asn1/records.h"
#include "asn1/utility.h"
#include "jexkm/items.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "records/request_item.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "runtime/label_text.h"

namespace jex {
namespace {

// The label is converted to the ASN.1 label type and then back to text before the query, so the
// record is sought by the converted form and not by the caller's raw bytes.
std::unique_ptr<JEXASNKeyPairRecord> KMLYR_GetKeyPairByLabel(const JEXDBManager& manager, const char* label) {
  const JEXTraceScope scope("KMLYR_GetKeyPairByLabel()");
  JEXASNLabelString recordLabel;
  KMLYR_ConvertToJEXASNLabelString(label, recordLabel);
  return manager.findKeyPairRecord(ItemQuery::byLabel(JEXASNUtility::getAsString(recordLabel)));
}

// Whoever calls owns the item that is put into *reqKeyItem. It is set to null once the arguments
// are accepted, so a later failure leaves null there.
int KMLYR_GetReqKeyItemByLabel(JEXKM_DB_HANDLE handle, const char* label,
                               JEXKM_ReqKeyItem** reqKeyItem) noexcept {
  return engineEntry("KMLYR_GetReqKeyItemByLabel()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!reqKeyItem || !label) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("label:", label);
    *reqKeyItem = nullptr;

    const OpenDatabase db(handle);
    // This search decides whether the call can succeed at all: a label that it does not find ends
    // the call before the manager is asked.
    auto request = findByLabel<JEXKeyCertReqItem>(db.store(), label);
    if (!request) return JEXKM_ERR_KEY_GET_BY_LABEL;

    if (db.entry().dbType == EntryType::KeyDatabase) {
      if (!db.entry().keyDb) return JEXKM_ERR_INVALID_DB_HANDLE;
      if (const auto record = KMLYR_GetKeyPairByLabel(*db.entry().keyDb, label)) {
        *reqKeyItem = KMLYR_GetReqKeyItemFromKeyPairRec(*record).release();
        return JEXKM_OK;
      }
      // The request is the secondary database's, of which the manager knows nothing.
    }
    // Reached for any other kind of database, and for a key database whose manager has no record
    // of the label. Signing must come before the conversion, which takes the same item.
    request->signCertificationRequest(db.store().getAlgorithmFactory());
    *reqKeyItem = KMLYR_GetReqKeyItemFromKeyCertReqItem(*request).release();
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_GetReqKeyItemByLabel(JEXKM_DB_HANDLE handle, const char* label, JEXKM_ReqKeyItem** reqKeyItem) {
  return exportEntry("JEXKM_GetReqKeyItemByLabel", handle,
                     [&] { return KMLYR_GetReqKeyItemByLabel(handle, label, reqKeyItem); });
}
