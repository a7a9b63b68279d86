/*
 * Lets two stores answer as one by marking each record id with the child it came from. Look-ups
 * pass through fromChild() on the way out; an update, a deletion or a received certificate reads
 * the mark in holderOf(), and forChild() restores the child's own id. holderOf() also brings the
 * second child into the open transactions, so it has to run before that child is changed.
 */
#include "jexlyr/store/composite_store.h"

namespace jex {
namespace {

// The children number their records independently, and may even hold equal items. So the ids that the
// composite hands out name the child in their lowest bit.
constexpr int64_t kChildren = 2;

// Id 7 of child 1 becomes 7 * 2 + 1 = 15, and forChild() gets 7 back as 15 / 2. Ids must not be
// negative: division rounds towards zero and would miss the child's id.
JEXStoreItem fromChild(JEXStoreItem item, int child) {
  item.setRecordId(item.recordId() * kChildren + child);
  return item;
}

JEXStoreItem forChild(JEXStoreItem item) {
  item.setRecordId(item.recordId() / kChildren);
  return item;
}

}  // namespace

std::unique_ptr<JEXDataStore> JEXCompositeDataStore::duplicate() const {
  return std::make_unique<JEXCompositeDataStore>(first().duplicate(), second().duplicate());
}

std::vector<JEXStoreItem> JEXCompositeDataStore::getItems(ItemKind kind, const ItemQuery& query) const {
  std::vector<JEXStoreItem> found;
  for (int child = 0; child < kChildren; ++child) {
    const JEXDataStore& store = *children_[child];
    if (query.index == ItemQuery::Index::All) {
      // A child's walk may show less than its look-ups: a view that hides duplicates does.
      store.forEachItem(kind, [&](const JEXStoreItem& item) { found.push_back(fromChild(item, child)); });
    } else {
      for (JEXStoreItem& item : store.getItems(kind, query))
        found.push_back(fromChild(std::move(item), child));
    }
  }
  return found;
}

std::optional<JEXStoreItem> JEXCompositeDataStore::getItem(ItemKind kind, const ItemQuery& query) const {
  for (int child = 0; child < kChildren; ++child) {
    if (auto item = children_[child]->getItem(kind, query)) return fromChild(std::move(*item), child);
  }
  return std::nullopt;
}

JEXDataStore& JEXCompositeDataStore::holderOf(const JEXStoreItem& stored) {
  // An item that came from no store has id 0 and so goes to the first child, which
  // beginTransaction() has already prepared.
  if (stored.recordId() % kChildren == 0) return first();
  // With depth_ at 2 and secondDepth_ at 0 this begins two transactions, so that each later commit
  // or rollback finds its counterpart.
  for (; secondDepth_ < depth_; ++secondDepth_) second().beginTransaction();
  return second();
}

bool JEXCompositeDataStore::updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) {
  // forChild() changes a copy, so the caller's item keeps the composite's id and can be used for
  // another change.
  return holderOf(stored).updateItem(forChild(stored), changed);
}

bool JEXCompositeDataStore::deleteItem(const JEXStoreItem& stored) {
  return holderOf(stored).deleteItem(forChild(stored));
}

bool JEXCompositeDataStore::receiveCertificate(const JEXStoreItem& request, const JEXCertItem& certificate) {
  return holderOf(request).receiveCertificate(forChild(request), certificate);
}

void JEXCompositeDataStore::beginTransaction() {
  first().beginTransaction();
  ++depth_;
}

void JEXCompositeDataStore::commitTransaction() {
  // Equal depths mean that the second child has joined the innermost transaction. It is counted
  // off before the first child commits: if that commit throws, the rollback that follows passes
  // over the second child, whose share is already committed. If the second child throws, both
  // counts still stand and both are rolled back.
  if (secondDepth_ == depth_) {
    second().commitTransaction();
    --secondDepth_;
  }
  first().commitTransaction();
  --depth_;
}

void JEXCompositeDataStore::rollbackTransaction() noexcept {
  if (secondDepth_ == depth_) {
    second().rollbackTransaction();
    --secondDepth_;
  }
  first().rollbackTransaction();
  --depth_;
}

}  // namespace jex
