// Stored items as key records. The builders throw. A record's `epki` is null where the store cannot give the
// key in encrypted form, as on a token.
#pragma once

#include "jexlyr/store/item.h"
#include "records/jexkmdat.h"

namespace jex {

RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItemFromCertItem(const JEXCertItem& item);
RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItemFromKeyCertItem(const JEXKeyCertItem& item);
RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItemFromKeyItem(const JEXKeyItem& item);
RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItem(const JEXCrlItem& item);

RecordPtr<JEXKM_EPKIItem> KMLYR_GetEPKIItemFromAsnEPKI(const JEXASNEncryptedPrivateKeyInfo& encrypted);

/// The record of the item's encrypted key; null when it has no such form.
RecordPtr<JEXKM_EPKIItem> encryptedKeyRecordOf(const JEXStoreItem& item);

}  // namespace jex
