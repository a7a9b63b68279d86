#include "items/label_lists.h"

#include "base/scope_exit.h"
#include "jexkm/items.h"
#include "records/jexkmdat.h"
#include "registry/open_database.h"
#include "runtime/debug_log.h"
#include "runtime/frame.h"

namespace jex {
namespace {

void appendLabels(ListBuilder<JEXKM_LabelList>& labels, const JEXDataStore& store, ItemKind kind) {
  store.forEachItem(kind,
                    [&](const JEXStoreItem& item) { labels.append(copyText(item.getLabelAsString())); });
}

int listLabels(JEXKM_DB_HANDLE handle, JEXKM_LabelList** list,
               int (*listOf)(const JEXDataStore&, JEXKM_LabelList**)) {
  if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
  if (!list) return JEXKM_ERR_NULL_PARAMETER;
  *list = nullptr;
  return listOf(OpenDatabase(handle).store(), list);
}

int KMLYR_GetKeyDbLabelList(JEXKM_DB_HANDLE handle, JEXKM_LabelList** list) noexcept {
  return engineEntry("KMLYR_GetKeyDbLabelList()",
                     [&] { return listLabels(handle, list, KMLYR_GetLabelListDataStore); });
}

int KMLYR_GetReqKeyDbLabelList(JEXKM_DB_HANDLE handle, JEXKM_LabelList** list) noexcept {
  return engineEntry("KMLYR_GetReqKeyDbLabelList()",
                     [&] { return listLabels(handle, list, KMLYR_GetReqLabelListDataStore); });
}

}  // namespace

int KMLYR_GetReqLabelListDataStore(const JEXDataStore& store, JEXKM_LabelList** list) noexcept {
  return engineEntry("KMLYR_GetReqLabelListDataStore()", [&] {
    ListBuilder<JEXKM_LabelList> labels;
    appendLabels(labels, store, ItemKind::Request);
    *list = labels.release();
    return JEXKM_OK;
  });
}

int KMLYR_GetLabelListDataStore(const JEXDataStore& store, JEXKM_LabelList** list) noexcept {
  return engineEntry("KMLYR_GetLabelListDataStore()", [&] {
    *list = nullptr;
    ScopeExit logFailure([] { debugLog("KMLYR_GetLabelListDataStore() 8080"); });
    ListBuilder<JEXKM_LabelList> labels;
    for (const ItemKind kind : {ItemKind::Cert, ItemKind::KeyCert, ItemKind::Key})
      appendLabels(labels, store, kind);
    try {
      appendLabels(labels, store, ItemKind::Crl);
    } catch (const JEXException& exception) {
      if (exception.getError() != DbError::NoCrlTable) throw;
    }
    logFailure.dismiss();
    *list = labels.release();
    return JEXKM_OK;
  });
}

}  // namespace jex

using namespace jex;

int JEXKM_GetKeyDbLabelList(JEXKM_DB_HANDLE handle, JEXKM_LabelList** list) {
  return exportEntry("JEXKM_GetKeyDbLabelList", handle,
                     [&] { return KMLYR_GetKeyDbLabelList(handle, list); });
}

int JEXKM_GetReqKeyDbLabelList(JEXKM_DB_HANDLE handle, JEXKM_LabelList** list) {
  return exportEntry("JEXKM_GetReqKeyDbLabelList", handle,
                     [&] { return KMLYR_GetReqKeyDbLabelList(handle, list); });
}
