// Finding items by their labels.
#pragma once

#include <initializer_list>
#include <optional>

#include "jexlyr/store/data_store.h"

namespace jex {

/// A caller's label as items carry it: the same bytes, neither trimmed nor normalised.
JEXString itemLabel(const char* label);

/// The item of one kind under the label.
template <class Item>
std::optional<Item> findByLabel(const JEXDataStore& store, const char* label) {
  return store.getItem<Item>(ItemQuery::byLabel(itemLabel(label)));
}

/// The item under the label in the first of the kinds that has one.
inline std::optional<JEXStoreItem> KMLYR_FindItemByLabel(const JEXDataStore& store, const char* label,
                                                         std::initializer_list<ItemKind> kinds) {
  return JEXUtility::findItem(store, label, kinds);
}
/// The item of any kind under the label.
inline std::optional<JEXStoreItem> KMLYR_FindItemByLabel(const JEXDataStore& store, const char* label) {
  return JEXUtility::findItem(store, label);
}

/// Whether a certificate, with or without a key, or a request carries the label. False for a null label.
bool KMLYR_IsKeyLabelUsed(const JEXDataStore& store, const char* label);

/// Throws DbError::DuplicateLabel where KMLYR_IsKeyLabelUsed() is true.
void requireUnusedLabel(const JEXDataStore& store, const char* label);

}  // namespace jex
