// Changing what a store says of an item: the default flag, the label and the trust. Each reads and writes in
// one transaction, so that it never undoes what another process changed in between.

#include "items/item_marks.h"

#include "jexkm/items.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"

namespace jex {

void KMLYR_KeyDbTurnOffDefault(JEXDataStore& store) {
  const JEXTraceScope scope("KMLYR_KeyDbTurnOffDefault()");
  for (JEXStoreItem& item : store.getItems(ItemKind::KeyCert, ItemQuery::all())) {
    if (!item.isDefault()) continue;
    item.setDefault(false);
    // A read-only secondary database keeps its flag, and the primary's default comes before it.
    static_cast<void>(store.updateItem(item, item));
  }
}

int KMLYR_SetDefaultKeyByLabel(JEXKM_DB_HANDLE handle, const char* label) noexcept {
  return engineEntry("KMLYR_SetDefaultKeyByLabel()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;

    const OpenDatabase db(handle);
    JEXDataStore::Transaction transaction(db.store());
    std::optional<JEXStoreItem> item;
    if (label) {
      item = KMLYR_FindItemByLabel(db.store(), label, {ItemKind::Cert, ItemKind::KeyCert});
      if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
      item->setDefault(true);
    }
    KMLYR_KeyDbTurnOffDefault(db.store());
    if (item && !db.store().updateItem(*item, *item)) return JEXKM_ERR_DATABASE;
    transaction.commit();
    return JEXKM_OK;
  });
}

namespace {

int KMLYR_SetKeyLabel(JEXKM_DB_HANDLE handle, const char* label, const char* newLabel) noexcept {
  return engineEntry("KMLYR_SetKeyLabel()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label || textOrEmpty(newLabel).empty()) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("label:", label);
    traceDetail("new label:", newLabel);

    const OpenDatabase db(handle);
    JEXDataStore::Transaction transaction(db.store());
    requireUnusedLabel(db.store(), newLabel);
    const auto item =
        KMLYR_FindItemByLabel(db.store(), label, {ItemKind::KeyCert, ItemKind::Cert, ItemKind::Request});
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;

    JEXStoreItem renamed = *item;
    renamed.setLabel(itemLabel(newLabel));
    if (!db.store().updateItem(*item, renamed)) return JEXKM_ERR_DATABASE;
    transaction.commit();
    return JEXKM_OK;
  });
}

int KMLYR_SetTrustStatus(JEXKM_DB_HANDLE handle, const char* label, int trusted) noexcept {
  return engineEntry("KMLYR_SetTrustStatus()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    JEXDataStore::Transaction transaction(db.store());
    auto item = KMLYR_FindItemByLabel(db.store(), label, {ItemKind::KeyCert, ItemKind::Cert});
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
    if (item->isTrusted() == (trusted == 1)) return JEXKM_OK;

    item->setTrusted(trusted == 1);
    if (!db.store().updateItem(*item, *item)) return JEXKM_ERR_DATABASE;
    transaction.commit();
    db.dropValidationSetUp();
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_SetDefaultKeyByLabel(JEXKM_DB_HANDLE handle, const char* label) {
  return exportEntry("JEXKM_SetDefaultKeyByLabel", handle,
                     [&] { return KMLYR_SetDefaultKeyByLabel(handle, label); });
}

int JEXKM_SetKeyLabel(JEXKM_DB_HANDLE handle, const char* label, const char* newLabel) {
  return exportEntry("JEXKM_SetKeyLabel", handle, [&] { return KMLYR_SetKeyLabel(handle, label, newLabel); });
}

int JEXKM_SetTrustStatus(JEXKM_DB_HANDLE handle, const char* label, int trusted) {
  return exportEntry("JEXKM_SetTrustStatus", handle,
                     [&] { return KMLYR_SetTrustStatus(handle, label, trusted); });
}
