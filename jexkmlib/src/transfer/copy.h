#pragma once

#include "jexkm/records.h"
#include "jexlyr/store/data_store.h"

namespace jex {

struct CopyOptions {
  /// Null means all but the pending requests, which a PKCS#12 source gives too.
  const JEXKM_LabelList* labels = nullptr;
  const char* newLabel = nullptr;  ///< For the first item, unless null or empty.
  bool ignoreDuplicates = false;
  bool replaceDuplicates = false;
  /// Refuses a certificate that the target holds under another label, which is otherwise relabelled.
  bool checkLabel = false;
};

/// Copies items and writes the target once. Throws what ends the copy, as its code or the exception of the
/// store, and then nothing was copied.
int KMLYR_ImportKeysDS(JEXDataStore& target, const JEXDataStore& source, const CopyOptions& options = {});

}  // namespace jex
