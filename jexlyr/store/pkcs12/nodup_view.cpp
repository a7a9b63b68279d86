/*
 * Takes a snapshot of the certificates in a read-only store and serves walks and label look-ups
 * from it. The constructor sorts the entries once into two lists and a label map, holding the
 * wrapped store's mutex; after that they never change. Other kinds and other indexes pass through
 * to the wrapped store. Each of the two iterator classes has its own name, which getNextItem()
 * checks before it moves on.
 */
#include "jexlyr/store/pkcs12/nodup_view.h"

#include "base/trace.h"
#include "jexlyr/crypto/key.h"
#include "jexlyr/store/pkcs12/contents.h"
#include "jexlyr/store/pkcs12/p12_store.h"

namespace jex {
namespace {

using pkcs12::Entry;

constexpr const char* kCertIteratorName = "JEXDataStore_nodupCerts::CertIterator";
constexpr const char* kKeyCertIteratorName = "JEXDataStore_nodupCerts::KeyCertIterator";

bool isListed(ItemKind kind) { return kind == ItemKind::Cert || kind == ItemKind::KeyCert; }

/// The entry has its certificate, label and shrouded key together already.
JEXStoreItem createEncKeyCertItem(const Entry& entry) {
  const JEXTraceScope scope("createEncKeyCertItem(enc)");
  return entry.item;
}

}  // namespace

class JEXDataStore_nodupCerts::CertIterator final : public Iterator {
 public:
  using Iterator::Iterator;
  const char* getInstanceName() const override { return kCertIteratorName; }
};

class JEXDataStore_nodupCerts::KeyCertIterator final : public Iterator {
 public:
  using Iterator::Iterator;
  const char* getInstanceName() const override { return kKeyCertIteratorName; }
};

struct JEXDataStore_nodupCerts::Lists {
  explicit Lists(const pkcs12::Contents& contents) {
    std::vector<const Entry*> listed;
    for (const Entry& entry : contents.entries) {
      if (isListed(entry.item.kind())) {
        listed.push_back(&entry);
      } else if (entry.item.parts().key) {
        // The key itself is dropped: the call is made for its failure, which keeps the view from
        // being built. Keys of listed entries are not tried here.
        entry.item.getPrivateKey();  // Throws when it does not decrypt.
      }
    }
    // False sorts before true, so clear keys lead: with turns 0 and 1 shrouded and turn 2 clear,
    // the order is 2, 0, 1. Only the pointers move, not the entries.
    std::ranges::sort(listed, {},
                      [](const Entry* entry) { return std::pair(!entry->keyWasClear, entry->turn); });
    for (const Entry* entry : listed) {
      const bool isEncrypted = entry->item.is<JEXKeyCertItem>() && !entry->keyWasClear;
      auto& list = entry->item.is<JEXCertItem>() ? certItems : keyCertItems;
      list.push_back(isEncrypted ? createEncKeyCertItem(*entry) : entry->item);
      // emplace() keeps what is there, so of several items with one label, of either kind, the
      // first in the sorted order answers.
      byLabel.emplace(entry->item.getLabelAsString(), entry->item);
    }
  }

  std::vector<JEXStoreItem> certItems, keyCertItems;
  std::unordered_map<JEXString, JEXStoreItem> byLabel;
};

JEXDataStore_nodupCerts::JEXDataStore_nodupCerts(const JEXSharedPtr<JEXDataStore>& store) : store_(store) {
  const auto* wrapper = dynamic_cast<const JEXP12DataStore*>(&*store_);
  // The lists are built once and would not follow later writes, so a writable store is refused.
  if (!wrapper || !wrapper->isReadOnly()) {
    throw JEXException(GeneralError::InvalidArgument, "JEXDataStore_nodupCerts expected read only datastore");
  }
  const std::scoped_lock lock(wrapper->getMutex());
  lists_ = std::make_shared<const Lists>(wrapper->getImpl().getContents());
}

std::unique_ptr<JEXDataStore> JEXDataStore_nodupCerts::duplicate() const {
  // The copy shares the finished lists, so nothing is sorted or decrypted again.
  return std::make_unique<JEXDataStore_nodupCerts>(*this);
}

std::optional<JEXStoreItem> JEXDataStore_nodupCerts::getItem(ItemKind kind, const ItemQuery& query) const {
  if (!isListed(kind)) return store_->getItem(kind, query);
  const JEXTraceScope scope(kind == ItemKind::Cert ? "getItem(CertUniqueIndex, const JEXASNObject&)"
                                                   : "getItem(KeyCertUniqueIndex, const JEXASNObject&)");
  if (query.index != ItemQuery::Index::Label) return store_->getItem(kind, query);
  const auto found = lists_->byLabel.find(JEXString(asText(query.key)));
  // One map serves both kinds, so the item found may be of the other one.
  if (found == lists_->byLabel.end() || found->second.kind() != kind) return std::nullopt;
  return found->second;
}

std::unique_ptr<JEXDataStore::Iterator> JEXDataStore_nodupCerts::getIterator(ItemKind kind) const {
  if (kind == ItemKind::Cert) return std::make_unique<CertIterator>(lists_->certItems);
  if (kind == ItemKind::KeyCert) return std::make_unique<KeyCertIterator>(lists_->keyCertItems);
  return store_->getIterator(kind);
}

const JEXStoreItem* JEXDataStore_nodupCerts::getNextItem(ItemKind kind, Iterator& iterator) const {
  if (!isListed(kind)) return store_->getNextItem(kind, iterator);
  const char* expected = kind == ItemKind::Cert ? kCertIteratorName : kKeyCertIteratorName;
  // Without this check, an iterator over plain certificates could hand them out as items with
  // keys.
  if (!iterator.isKindOf(expected)) {
    throw JEXException(GeneralError::InvalidArgument,
                       JEXString("Invalid argument: ") + expected + " expected.");
  }
  return iterator.next();
}

}  // namespace jex
