// Small questions about one labelled item.

#include "jexkm/items.h"
#include "jexlyr/crypto/utility.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"

namespace jex {
namespace {

JEXKRYKey KMLYR_getPublicKRYKeyFromStoreItem(const JEXStoreItem& item) {
  const JEXTraceScope scope("KMLYR_getPublicKRYKeyFromStoreItem()");
  return item.getPublicKey();
}

int KMLYR_GetKeySize(JEXKM_DB_HANDLE handle, const char* label, uint32_t* keySize) noexcept {
  return engineEntry("KMLYR_GetKeySize()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label || !keySize) return JEXKM_ERR_NULL_PARAMETER;
    *keySize = 0;

    const OpenDatabase db(handle);
    const auto item =
        KMLYR_FindItemByLabel(db.store(), label, {ItemKind::Cert, ItemKind::KeyCert, ItemKind::Request});
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
    *keySize = JEXKRYUtility::getKeySizeInBits(KMLYR_getPublicKRYKeyFromStoreItem(*item));
    return JEXKM_OK;
  });
}

int KMLYR_IsPrivateKeyPresent(JEXKM_DB_HANDLE handle, const char* label, bool* isPresent) noexcept {
  return engineEntry("KMLYR_IsPrivateKeyPresent()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label || !isPresent) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("keyLabel:", label);

    const OpenDatabase db(handle);
    *isPresent = false;
    const auto item = KMLYR_FindItemByLabel(db.store(), label);
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
    *isPresent = item->is<JEXKeyCertItem>();
    return JEXKM_OK;
  });
}

int KMLYR_IsTrusted(JEXKM_DB_HANDLE handle, const char* label, bool* isTrusted) noexcept {
  return engineEntry("KMLYR_IsTrusted()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label || !isTrusted) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("keyLabel:", label);
    *isTrusted = false;

    const auto item = KMLYR_FindItemByLabel(OpenDatabase(handle).store(), label);
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
    *isTrusted = item->isTrusted();
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_GetKeySize(JEXKM_DB_HANDLE handle, const char* label, uint32_t* keySize) {
  return exportEntry("JEXKM_GetKeySize", handle, [&] { return KMLYR_GetKeySize(handle, label, keySize); });
}

int JEXKM_IsPrivateKeyPresent(JEXKM_DB_HANDLE handle, const char* label, bool* isPresent) {
  return exportEntry("JEXKM_IsPrivateKeyPresent", handle,
                     [&] { return KMLYR_IsPrivateKeyPresent(handle, label, isPresent); });
}

int JEXKM_IsTrusted(JEXKM_DB_HANDLE handle, const char* label, bool* isTrusted) {
  return exportEntry("JEXKM_IsTrusted", handle, [&] {
    const int code = KMLYR_IsTrusted(handle, label, isTrusted);
    traceValue("JEXKM_IsTrusted", code);
    return code;
  });
}
