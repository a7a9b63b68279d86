#include "issuing/ca_choice.h"

#include "asn1/utility.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "keydb/private_keys.h"
#include "registry/labels.h"
#include "runtime/frame.h"

namespace jex {

bool KMLYR_GetIsDefault(const JEXASNKeyRecord& record) {
  const JEXTraceScope scope("KMLYR_GetIsDefault()");
  return KMLYR_IsEncryptedPrivateKeyInfoPresent(record) && record.flags.is_default();
}

std::unique_ptr<JEXASNKeyRecord> KMLYR_KeyDbGetDefaultKeyRec(const JEXDBManager& manager) {
  const JEXTraceScope scope("KMLYR_KeyDbGetDefaultKeyRec()");
  const auto iterator = manager.getKeyRecordIterator();
  while (auto record = manager.getNextKeyRecord(*iterator)) {
    if (KMLYR_GetIsDefault(*record)) return record;
  }
  return nullptr;
}

JEXString KMLYR_KeyDbGetDefaultKeyRecLabel(const JEXDBManager& manager) {
  const JEXTraceScope scope("KMLYR_KeyDbGetDefaultKeyRecLabel()");
  const auto record = KMLYR_KeyDbGetDefaultKeyRec(manager);
  return record ? JEXASNUtility::getAsString(record->label) : JEXString();
}

std::optional<JEXKeyCertItem> KKMLYR_GetFirstKeyCertItem(const JEXDataStore& store) {
  const JEXTraceScope scope("KKMLYR_GetFirstKeyCertItem()");
  return store.getItem<JEXKeyCertItem>(ItemQuery::all());
}

std::optional<JEXKeyCertItem> chooseCa(const OpenDatabase& db, const char* label) {
  if (label) return findByLabel<JEXKeyCertItem>(db.store(), label);
  if (db.entry().dbType == EntryType::KeyDatabase) {
    if (!db.entry().keyDb) throw JEXKM_ERR_INVALID_DB_HANDLE;
    try {
      return db.store().getItem<JEXKeyCertItem>(
          ItemQuery::byLabel(KMLYR_KeyDbGetDefaultKeyRecLabel(*db.entry().keyDb)));
    } catch (const JEXException& failure) {
      KMLYR_DumpException(failure);
    }
  }
  return KKMLYR_GetFirstKeyCertItem(db.store());
}

}  // namespace jex
