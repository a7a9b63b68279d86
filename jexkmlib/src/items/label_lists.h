#pragma once

#include "jexkm/records.h"

namespace jex {

class JEXDataStore;

/// The labels of the certificates, keys with certificates, keys and CRLs, in that order; null for none.
int KMLYR_GetLabelListDataStore(const JEXDataStore& store, JEXKM_LabelList** list) noexcept;
/// The labels of the pending requests; null for none.
int KMLYR_GetReqLabelListDataStore(const JEXDataStore& store, JEXKM_LabelList** list) noexcept;

}  // namespace jex
