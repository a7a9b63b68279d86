// Deleting certificates, keys and requests.

#include "jexkm/items.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"

namespace jex {
namespace {

/// One transaction, so that a request which another process has just completed is not deleted with its key.
int deleteByLabel(JEXDataStore& store, const char* label, std::initializer_list<ItemKind> kinds) {
  JEXDataStore::Transaction transaction(store);
  const auto item = KMLYR_FindItemByLabel(store, label, kinds);
  // An item whose kind is not in `kinds` counts as not found. This return and the next one skip
  // commit(), so the store stays as it was.
  if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
  if (!store.deleteItem(*item)) return JEXKM_ERR_DATABASE;
  transaction.commit();
  return JEXKM_OK;
}

// Removes a certificate with or without its key. Requests are not among the kinds searched, so
// they have to go through KMLYR_DeleteRequestKeyPair.
int KMLYR_DeleteKey(JEXKM_DB_HANDLE handle, const char* label) noexcept {
  const auto remove = [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    const int code = deleteByLabel(db.store(), label, {ItemKind::KeyCert, ItemKind::Cert});
    // The deleted certificate may have served in validating others, so the set-up is dropped, even
    // if the deletion failed.
    db.dropValidationSetUp();
    return code;
  };
  return engineEntry("KMLYR_DeleteKey()", remove, JEXKM_ERR_DATABASE_DELETE);
}

int KMLYR_DeleteRequestKeyPair(JEXKM_DB_HANDLE handle, const char* label) noexcept {
  return engineEntry("KMLYR_DeleteRequestKeyPair()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label) return JEXKM_ERR_NULL_PARAMETER;
    // The temporary OpenDatabase lives until the end of the full expression, so the store stays
    // usable throughout deleteByLabel.
    return deleteByLabel(OpenDatabase(handle).store(), label, {ItemKind::Request});
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_DeleteKey(JEXKM_DB_HANDLE handle, const char* label) {
  return exportEntry("JEXKM_DeleteKey", handle, [&] { return KMLYR_DeleteKey(handle, label); });
}

int JEXKM_DeleteRequestKeyPair(JEXKM_DB_HANDLE handle, const char* label) {
  return exportEntry("JEXKM_DeleteRequestKeyPair", handle,
                     [&] { return KMLYR_DeleteRequestKeyPair(handle, label); });
}
