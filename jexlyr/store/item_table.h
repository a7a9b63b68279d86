#pragma once

#include <array>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "jexlyr/store/data_store.h"
#include "jexlyr/store/hash_index.h"

namespace jex {

/// The items of one store in memory: ordered by record id, indexed for every query, and with changes that can
/// be taken back. It enforces no rule, since a foreign file may break any.
class ItemTable {
 public:
  /// An insertion has no `before`, a deletion no `after`; an update keeps its kind and record id. The items
  /// live until the change is undone or settled.
  struct Change {
    const JEXStoreItem* before;
    const JEXStoreItem* after;
  };

  std::vector<JEXStoreItem> select(ItemKind kind, const ItemQuery& query) const;
  /// Null when there is none. The item lives until the table next changes.
  const JEXStoreItem* find(ItemKind kind, int64_t recordId) const;
  /// The items of these kinds, merged in the order of their record ids.
  std::vector<JEXStoreItem> items(std::span<const ItemKind> kinds = kItemKinds) const;
  /// Those of a certificate kind, in parts of kPartSpan record ids, as JEXDataStore::certificateParts() asks.
  CertificateParts certificateParts(ItemKind kind) const;

  /// A power of two, so that the last part ends at the last record id.
  static constexpr int64_t kPartSpan = 512;

  /// Makes `items` all that the table holds of these kinds, of which no change may be pending. Certificates
  /// and keys that it holds already are kept, with all that they have worked out. Items without a record id
  /// come in their order, and get the id that they had before where that order allows it. Answers each item's
  /// id.
  std::vector<int64_t> load(std::vector<JEXStoreItem> items, std::span<const ItemKind> kinds = kItemKinds);

  /// The id of the next insertion. Ids only grow, so that none ever names two items.
  int64_t nextRecordId() const { return nextRecordId_; }
  void skipRecordIdsBelow(int64_t id) { nextRecordId_ = std::max(nextRecordId_, id); }

  void insert(JEXStoreItem item);
  /// `held` is an answer of find().
  void update(const JEXStoreItem& held, JEXStoreItem changed);
  void erase(const JEXStoreItem& held);

  /// What was changed since the last settle(), oldest first.
  std::span<const Change> changes() const { return changes_; }
  /// Takes back all but the first `count` changes.
  void undoTo(size_t count) noexcept;
  /// Makes the changes final.
  void settle() noexcept;

 private:
  /// An item that was replaced or deleted stays, hidden, until that is settled: undoing needs no memory.
  struct Row : JEXStoreItem {
    explicit Row(JEXStoreItem item);

    /// Of the queries that find it: a few, kept in the row, since a table may hold a great many rows.
    class Hashes {
     public:
      Hashes() = default;
      Hashes(std::initializer_list<size_t> hashes);
      const size_t* begin() const { return hashes_.data(); }
      const size_t* end() const { return hashes_.data() + count_; }
      size_t size() const { return count_; }

     private:
      std::array<size_t, 5> hashes_{};
      uint8_t count_ = 0;
    };

    Hashes hashes;
    mutable bool hidden = false;
  };

  /// The rows of one kind.
  struct Shelf {
    const Row& add(JEXStoreItem item);
    /// Adds a row, in the order of the record ids, that no query finds until indexAll().
    void place(JEXStoreItem item);
    void indexAll();
    void remove(const JEXStoreItem& row) noexcept;
    std::vector<const Row*> select(const ItemQuery& query) const;

    /// After a row of this record id came, went or was hidden.
    void touch(int64_t recordId) const noexcept;

    std::multimap<int64_t, Row> rows;
    HashIndex<Row> index;
    /// By the record id at which they start divided by kPartSpan; made when asked for, and made anew only
    /// where something changed, so that a part is the same object until then.
    mutable std::map<int64_t, std::shared_ptr<const CertificatePart>> parts;
    mutable std::set<int64_t> staleParts;
    mutable bool partsLost = false;  ///< A change could not be noted: all are made anew.
  };

  Shelf& shelf(ItemKind kind) { return shelves_[static_cast<size_t>(kind)]; }
  const Shelf& shelf(ItemKind kind) const { return shelves_[static_cast<size_t>(kind)]; }
  const JEXStoreItem* earlierFormOf(const JEXStoreItem& item, int64_t afterId) const;
  void apply(const JEXStoreItem* before, std::optional<JEXStoreItem> after);

  std::array<Shelf, std::size(kItemKinds)> shelves_;
  std::vector<Change> changes_;
  int64_t nextRecordId_ = 1;
};

}  // namespace jex
