// The labels of a store's items.
#pragma once

#include <string>
#include <vector>

#include "jexlyr/store/data_store.h"

namespace jex::test {

/// In the order of the store's iterator.
inline std::vector<std::string> labelsOf(const JEXDataStore& store, ItemKind kind) {
  std::vector<std::string> labels;
  store.forEachItem(kind, [&](const JEXStoreItem& item) { labels.push_back(item.getLabelAsString()); });
  return labels;
}

}  // namespace jex::test
