#include "jexlyr/store/item_table.h"

#include <algorithm>

#include "base/exception.h"
#include "base/scope_exit.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

size_t hashOf(const ItemQuery& query) {
  const std::hash<std::string_view> hash;
  const size_t key = query.index == ItemQuery::Index::SameKey ? JEXKRYUtility::hashOfPublicKey(query.key)
                                                              : hash(asText(query.key));
  return key * 31 + hash(asText(query.serial)) + static_cast<size_t>(query.index);
}

/// Keeps the parts of `earlier` that `item` has in the same form.
void shareParts(JEXStoreItem& item, const JEXStoreItem& earlier) {
  JEXStoreItem::Parts parts = item.parts();
  if (sameBytes(item.encoding(), earlier.encoding())) {
    parts.certificate = earlier.parts().certificate;
    parts.encoding = earlier.parts().encoding;
  }
  if (parts.key && !parts.key->encryptedKeyInfo().empty() &&
      sameBytes(parts.key->encryptedKeyInfo(), earlier.parts().key->encryptedKeyInfo())) {
    parts.key = earlier.parts().key;
  }
  item.setParts(std::move(parts));
}

}  // namespace

void ItemTable::Shelf::touch(int64_t recordId) const noexcept {
  try {
    staleParts.insert(recordId / kPartSpan);
  } catch (const std::bad_alloc&) {
    partsLost = true;
  }
}

ItemTable::Row::Hashes::Hashes(std::initializer_list<size_t> hashes)
    : count_(static_cast<uint8_t>(hashes.size())) {
  if (hashes.size() > hashes_.size()) throw std::logic_error("a row has more hashes than it can hold");
  std::ranges::copy(hashes, hashes_.begin());
}

ItemTable::Row::Row(JEXStoreItem item) : JEXStoreItem(std::move(item)) {
  const size_t label = hashOf(ItemQuery::byLabel(getLabelAsString()));
  if (const CertRef& cert = parts().certificate) {
    hashes = {label, hashOf(ItemQuery::byTbsCertificate(cert->tbsCertificate())),
              hashOf(ItemQuery::byIssuerAndSerial(cert->issuer(), cert->serialNumber())),
              hashOf(ItemQuery::byPublicKey(cert->subjectPublicKeyInfo())),
              hashOf(ItemQuery::bySameKey(cert->subjectPublicKeyInfo()))};
  } else if (kind() == ItemKind::Request) {
    hashes = {label, hashOf(ItemQuery::byPublicKey(subjectPublicKeyInfo())),
              hashOf(ItemQuery::bySameKey(subjectPublicKeyInfo()))};
  } else if (kind() == ItemKind::Crl) {
    hashes = {label, hashOf(ItemQuery::byCrl(encoding()))};
  } else {
    hashes = {label};
  }
}

const ItemTable::Row& ItemTable::Shelf::add(JEXStoreItem item) {
  const int64_t id = item.recordId();
  touch(id);
  const Row& row = rows.emplace_hint(rows.end(), id, Row(std::move(item)))->second;
  ScopeExit takeBack([&] { remove(row); });
  for (const size_t hash : row.hashes) index.insert(hash, &row);
  takeBack.dismiss();
  return row;
}

void ItemTable::Shelf::place(JEXStoreItem item) {
  const int64_t id = item.recordId();
  touch(id);
  rows.emplace_hint(rows.end(), id, Row(std::move(item)));
}

/// Reserves first: growing an index of a hundred thousand rows step by step costs much of reading them.
void ItemTable::Shelf::indexAll() {
  size_t count = 0;
  for (const auto& [id, row] : rows) count += row.hashes.size();
  index.reserve(count);
  for (const auto& [id, row] : rows) {
    for (const size_t hash : row.hashes) index.insert(hash, &row);
  }
}

void ItemTable::Shelf::remove(const JEXStoreItem& row) noexcept {
  touch(row.recordId());
  auto place = rows.lower_bound(row.recordId());
  while (&place->second != &row) ++place;
  for (const size_t hash : place->second.hashes) index.erase(hash, &place->second);
  rows.erase(place);
}

std::vector<const ItemTable::Row*> ItemTable::Shelf::select(const ItemQuery& query) const {
  std::vector<const Row*> found;
  if (query.index == ItemQuery::Index::All) {
    found.reserve(rows.size());
    for (const auto& [id, row] : rows) {
      if (!row.hidden) found.push_back(&row);
    }
    return found;
  }
  index.forEach(hashOf(query), [&](const Row* row) {
    if (!row->hidden && query.matches(*row)) found.push_back(row);
  });
  std::ranges::sort(found, {}, &Row::recordId);
  return found;
}

std::vector<JEXStoreItem> ItemTable::select(ItemKind kind, const ItemQuery& query) const {
  const auto rows = shelf(kind).select(query);
  std::vector<JEXStoreItem> found;
  found.reserve(rows.size());
  for (const JEXStoreItem* row : rows) found.push_back(*row);
  return found;
}

const JEXStoreItem* ItemTable::find(ItemKind kind, int64_t recordId) const {
  for (auto [place, end] = shelf(kind).rows.equal_range(recordId); place != end; ++place) {
    if (!place->second.hidden) return &place->second;
  }
  return nullptr;
}

std::vector<JEXStoreItem> ItemTable::items(std::span<const ItemKind> kinds) const {
  std::vector<JEXStoreItem> all;
  for (const ItemKind kind : kinds) {
    std::ranges::move(select(kind, ItemQuery::all()), std::back_inserter(all));
  }
  std::ranges::sort(all, {}, &JEXStoreItem::recordId);
  return all;
}

CertificateParts ItemTable::certificateParts(ItemKind kind) const {
  const Shelf& from = shelf(kind);
  if (from.partsLost) {
    from.parts.clear();
    for (const auto& [id, row] : from.rows) from.staleParts.insert(id / kPartSpan);
    from.partsLost = false;
  }
  for (const int64_t number : from.staleParts) {
    std::vector<CertificatePart::Entry> entries;
    const auto end = from.rows.upper_bound(number * kPartSpan + (kPartSpan - 1));
    for (auto place = from.rows.lower_bound(number * kPartSpan); place != end; ++place) {
      if (!place->second.hidden) entries.push_back({place->second.certificate(), place->second.isTrusted()});
    }
    if (entries.empty()) {
      from.parts.erase(number);
    } else {
      from.parts[number] = std::make_shared<const CertificatePart>(std::move(entries));
    }
  }
  from.staleParts.clear();

  CertificateParts all;
  all.reserve(from.parts.size());
  for (const auto& [number, part] : from.parts) all.push_back(part);
  return all;
}

/// An item that has no id is known by its certificate, which survives a new label, or else by its label.
const JEXStoreItem* ItemTable::earlierFormOf(const JEXStoreItem& item, int64_t afterId) const {
  if (item.recordId() != 0) return find(item.kind(), item.recordId());
  const CertRef& cert = item.parts().certificate;
  const ItemQuery query = cert ? ItemQuery::byTbsCertificate(cert->tbsCertificate())
                               : ItemQuery::byLabel(item.getLabelAsString());
  for (const Row* row : shelf(item.kind()).select(query)) {
    if (row->recordId() > afterId && sameBytes(row->encoding(), item.encoding())) return row;
  }
  return nullptr;
}

std::vector<int64_t> ItemTable::load(std::vector<JEXStoreItem> items, std::span<const ItemKind> kinds) {
  ItemTable loaded;
  std::vector<int64_t> ids;
  for (JEXStoreItem& item : items) {
    const JEXStoreItem* earlier = earlierFormOf(item, ids.empty() ? 0 : ids.back());
    if (earlier) shareParts(item, *earlier);
    if (item.recordId() == 0) item.setRecordId(earlier ? earlier->recordId() : nextRecordId_);
    ids.push_back(item.recordId());
    skipRecordIdsBelow(ids.back() + 1);
    Shelf& target = loaded.shelf(item.kind());
    target.place(std::move(item));
  }
  for (const ItemKind kind : kinds) {
    loaded.shelf(kind).indexAll();
    std::swap(shelf(kind), loaded.shelf(kind));
  }
  return ids;
}

void ItemTable::apply(const JEXStoreItem* before, std::optional<JEXStoreItem> after) {
  Change& change = changes_.emplace_back(Change{});
  ScopeExit takeBack([&] { changes_.pop_back(); });
  if (after) {
    Shelf& target = shelf(after->kind());
    change.after = &target.add(std::move(*after));
  }
  change.before = before;
  if (before) {
    static_cast<const Row*>(before)->hidden = true;
    shelf(before->kind()).touch(before->recordId());
  }
  takeBack.dismiss();
}

void ItemTable::insert(JEXStoreItem item) {
  if (nextRecordId_ == INT64_MAX) throw JEXDBException(DbError::InsertRefused, "no record id is left");
  item.setRecordId(nextRecordId_);
  apply(nullptr, std::move(item));
  ++nextRecordId_;
}

void ItemTable::update(const JEXStoreItem& held, JEXStoreItem changed) {
  changed.setRecordId(held.recordId());
  apply(&held, std::move(changed));
}

void ItemTable::erase(const JEXStoreItem& held) { apply(&held, std::nullopt); }

void ItemTable::undoTo(size_t count) noexcept {
  for (; changes_.size() > count; changes_.pop_back()) {
    const auto [before, after] = changes_.back();
    if (after) shelf(after->kind()).remove(*after);
    if (before) {
      static_cast<const Row*>(before)->hidden = false;
      shelf(before->kind()).touch(before->recordId());
    }
  }
}

void ItemTable::settle() noexcept {
  for (const auto& [before, after] : changes_) {
    if (before) shelf(before->kind()).remove(*before);
  }
  changes_.clear();
}

}  // namespace jex
