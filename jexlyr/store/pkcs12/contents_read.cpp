#include <unordered_map>
#include <unordered_set>

#include "asn1/name.h"
#include "base/trace.h"
#include "jexlyr/crypto/digest.h"
#include "jexlyr/crypto/key.h"
#include "jexlyr/store/pkcs12/contents.h"
#include "jexlyr/store/pkcs12/key_matcher.h"
#include "jexlyr/store/pkcs12/placeholder.h"

namespace jex::pkcs12 {
namespace {

// The kinds that share a space of labels, and an order in the file.
constexpr ItemKind kCertificateKinds[] = {ItemKind::Cert, ItemKind::KeyCert, ItemKind::Request};
constexpr ItemKind kKeyKinds[] = {ItemKind::Key};
constexpr ItemKind kCrlKinds[] = {ItemKind::Crl};
constexpr std::span<const ItemKind> kSpaces[] = {kCertificateKinds, kKeyKinds, kCrlKinds};

std::vector<Entry*> entriesOf(std::vector<Entry>& entries, std::span<const ItemKind> kinds) {
  std::vector<Entry*> found;
  for (Entry& entry : entries) {
    if (std::ranges::count(kinds, entry.item.kind()) != 0) found.push_back(&entry);
  }
  return found;
}

/// The item takes the flags of the bag that bears it.
void setFlags(Entry& entry) {
  entry.item.setTrusted(!entry.attributes.has(JEXASNOID::VALUE_JEX_BagUntrusted));
  entry.item.setDefault(entry.attributes.has(JEXASNOID::VALUE_JEX_BagDefault));
}

Entry entryOf(ItemKind kind, JEXStoreItem::Parts parts, const Attributes& attributes) {
  Entry entry{JEXStoreItem(kind, {}, std::move(parts)), attributes};
  setFlags(entry);
  return entry;
}

/// What tells one key from another, however its bag encrypts it: the digest of the PrivateKeyInfo, or the bag
/// itself where the key does not open.
JEXString identityOf(const KeyMatcher::Key& key) {
  try {
    const Sha256Value digest = sha256(key.key->privateKey().getKeyBlob());
    return "key " + JEXString(asText(digest));
  } catch (const JEXException&) {
    return "bag " + JEXString(asText(key.bag->value));
  }
}

/// Whether a store of ours admitted the key: it writes every key that it admits under the image's own key,
/// whose salt no other writer gives a key.
bool isUnderImageKey(const Bag& bag, const Protection& protection) {
  return bag.type == Bag::Type::ShroudedKey && !protection.salt.empty() &&
         PasswordKey::writes(schemeOfKey(bag.value), protection.salt, protection.vault->iterations());
}

ByteView issuerOfCrl(ByteView crl) {
  JEXASNCBuffer tbs = JEXASNCBuffer(crl).enter().enter();
  tbs.take_if(AsnTag::Integer);
  tbs.take(AsnTag::Sequence);
  return tbs.take(AsnTag::Sequence).encoding;
}

/// Turns bags into entries, which have no labels yet. A bag that gives no item is left over.
class BagReader {
 public:
  BagReader(const Container& container, const JEXKRYAlgorithmFactory* factory)
      : bags_(container.bags), protection_(container.protection), outcomes_(bags_.size()) {
    const KeyVault& vault = *container.protection.vault;
    KeyMatcher matcher(readKeys(vault), factory);
    readCertificates(matcher);
    readBareKeys(matcher);
    for (const Bag& bag : bags_) {
      if (bag.type == Bag::Type::Crl) readCrl(bag);
    }
    attachCopies();
  }

  /// In the order of the file.
  void moveTo(std::vector<Entry>& entries, std::vector<Bag>& leftOver) {
    for (const Bag& bag : bags_) {
      Outcome& outcome = outcomeOf(bag);
      if (outcome.entry) entries.push_back(std::move(*outcome.entry));
      if (outcome.leftOver) leftOver.push_back(bag);
    }
  }

 private:
  struct Outcome {
    std::optional<Entry> entry;
    bool leftOver = true;
  };

  Outcome& outcomeOf(const Bag& bag) { return outcomes_[&bag - bags_.data()]; }

  Entry& add(const Bag& bag, Entry entry) {
    outcomeOf(bag).leftOver = false;
    return outcomeOf(bag).entry.emplace(std::move(entry));
  }

  std::vector<KeyMatcher::Key> readKeys(const KeyVault& vault) const {
    std::vector<KeyMatcher::Key> keys;
    for (const Bag& bag : bags_) {
      if (bag.type == Bag::Type::ShroudedKey)
        keys.push_back(
            {&bag, bag.sealed ? KeyVault::sealed(bag.value) : vault.held(bag.value, bag.underHoldingKey)});
      if (bag.type != Bag::Type::Key) continue;
      try {
        keys.push_back({&bag, vault.heldInTheClear(JEXKRYKey::fromPrivateKeyInfo(bag.value).getKeyBlob())});
      } catch (const JEXASNException&) {
        traceDetail("Unable to build JEXKeyItem");
      }
    }
    return keys;
  }

  /// The keys that no certificate took. A bag that holds the key of another, which may have gone to a
  /// certificate, is no key of its own, be it a copy of that bag or the key encrypted anew, and is left out
  /// of a rewrite. Pairs are made before this, so that each of two certificates on one key keeps the bag
  /// that it takes.
  void readBareKeys(const KeyMatcher& matcher) {
    const std::vector<KeyMatcher::Key>& keys = matcher.keys();
    const bool anyBare = std::ranges::any_of(keys, [](const KeyMatcher::Key& key) { return !key.used; });
    std::unordered_set<JEXString> held;
    for (const KeyMatcher::Key& key : keys) {
      if (key.used && anyBare) held.insert(identityOf(key));
    }
    for (const KeyMatcher::Key& key : keys) {
      outcomeOf(*key.bag).leftOver = false;
      if (key.used) continue;
      if (!held.insert(identityOf(key)).second) {
        traceDetail("Found duplicate key bag");
        continue;
      }
      add(*key.bag, entryOf(ItemKind::Key, {nullptr, nullptr, key.key}, key.bag->attributes)).keyWasOurs =
          isUnderImageKey(*key.bag, protection_);
    }
  }

  /// Bags with both attributes are the likeliest to have a key, so they come first: the last of them
  /// foremost.
  std::vector<const Bag*> certificatesInTurn() const {
    std::vector<const Bag*> first, others;
    for (const Bag& bag : bags_) {
      if (bag.type == Bag::Type::Certificate)
        (bag.attributes.hasNameAndKeyId() ? first : others).push_back(&bag);
    }
    others.insert(others.begin(), first.rbegin(), first.rend());
    return others;
  }

  /// True when an earlier bag had the same content. Its entry, if it gets one, carries this one along.
  bool isCopy(const Bag& bag, std::unordered_map<std::string_view, const Bag*>& seen) {
    const auto [first, isNew] = seen.emplace(asText(bag.value), &bag);
    if (!isNew) copies_.emplace_back(first->second, &bag);
    return !isNew;
  }

  /// Java stores a CA's certificate as a link of each chain that holds it, named after its subject, and as a
  /// trusted entry under its alias, with Java's mark, in either order. So a certificate without a key takes
  /// its name and marks from the first bag with Java's mark; the others are its copies.
  void attachCopies() {
    for (const auto& [first, copy] : copies_) {
      auto& entry = outcomeOf(*first).entry;
      if (!entry) continue;
      outcomeOf(*copy).leftOver = false;
      const auto isJavasEntry = [](const Attributes& attributes) {
        return attributes.has(JEXASNOID::VALUE_JavaTrustedKeyUsage);
      };
      if (!entry->item.is<JEXCertItem>() || isJavasEntry(entry->attributes) ||
          !isJavasEntry(copy->attributes)) {
        entry->copies.push_back(copy->attributes);
        continue;
      }
      entry->copies.push_back(std::exchange(entry->attributes, copy->attributes));
      setFlags(*entry);
    }
  }

  bool isCertItemExists(const Bag& bag) {
    const JEXTraceScope scope("isCertItemExists");
    const bool exists = isCopy(bag, certificatesSeen_);
    if (exists) traceDetail("Found duplicate Cert in JEXCertItems");
    return exists;
  }

  struct Certificate {
    const Bag* bag;
    CertRef record;
    std::shared_ptr<const JEXBuffer> request;  ///< For a request's placeholder.
  };

  /// All are paired at once, since whether a key is a certificate's own may show only at another's turn.
  void readCertificates(KeyMatcher& matcher) {
    std::vector<Certificate> certificates;
    for (const Bag* bag : certificatesInTurn()) {
      if (isCertItemExists(*bag)) continue;
      if (auto certificate = readCertificate(*bag)) certificates.push_back(std::move(*certificate));
    }
    std::vector<KeyMatcher::Claim> claims;
    claims.reserve(certificates.size());
    for (const Certificate& certificate : certificates)
      claims.push_back({certificate.bag->attributes, *certificate.record, certificate.request != nullptr});
    const std::vector<const KeyMatcher::Key*> keys = matcher.pair(claims);
    for (size_t turn = 0; turn < certificates.size(); ++turn) add(certificates[turn], keys[turn], turn);
  }

  static std::optional<Certificate> readCertificate(const Bag& bag) {
    Certificate certificate{&bag, nullptr, nullptr};
    try {
      certificate.record = CertRecord::fromDer(bag.value);
      if (isCertRequestCertificate(*certificate.record))
        certificate.request = std::make_shared<JEXBuffer>(requestIn(*certificate.record));
    } catch (const JEXASNException&) {
      traceDetail(certificate.record ? "Unable to build JEXKeyCertReqItem" : "Unable to build JEXCertItem");
      return std::nullopt;
    }
    return certificate;
  }

  void add(const Certificate& certificate, const KeyMatcher::Key* key, size_t turn) {
    const auto& [bag, record, request] = certificate;
    if (request && !key) return traceDetail("Couldn't find private key associated with certificate request");
    Entry& entry =
        add(*bag, request ? entryOf(ItemKind::Request, {nullptr, request, key->key}, bag->attributes)
                  : key   ? entryOf(ItemKind::KeyCert, {record, nullptr, key->key}, bag->attributes)
                          : entryOf(ItemKind::Cert, {record, nullptr, nullptr}, bag->attributes));
    entry.turn = turn;
    if (!key) return;
    entry.keyAttributes = key->bag->attributes;
    entry.keyWasClear = !key->bag->isShrouded();
  }

  void readCrl(const Bag& bag) {
    if (isCopy(bag, crlsSeen_)) return;
    try {
      issuerOfCrl(bag.value);
      add(bag,
          entryOf(ItemKind::Crl, {nullptr, std::make_shared<JEXBuffer>(bag.value), nullptr}, bag.attributes));
    } catch (const JEXASNException&) {
      traceDetail("Unable to build JEXCrlItem");
    }
  }

  const std::vector<Bag>& bags_;
  const Protection& protection_;
  std::vector<Outcome> outcomes_;  // One for each bag.
  std::unordered_map<std::string_view, const Bag*> certificatesSeen_, crlsSeen_;
  std::vector<std::pair<const Bag*, const Bag*>> copies_;  // Of the first bag with the content, a later one.
};

std::optional<JEXString> nameOf(const Entry& entry) {
  auto name = entry.attributes.friendlyName();
  if (!name) return entry.keyAttributes.friendlyName();
  return name->empty() ? entry.keyAttributes.friendlyName().value_or("") : name;
}

/// The label of an item whose bags have no name.
JEXString describe(const JEXStoreItem& item, std::string_view keyLabel) {
  if (item.is<JEXKeyItem>()) return JEXString(keyLabel);
  if (item.is<JEXKeyCertReqItem>()) return "request";
  const bool isCrl = item.is<JEXCrlItem>();
  JEXASNx500Name name;
  JEXASNCBuffer encoding(isCrl ? issuerOfCrl(item.encoding()) : item.certificate()->subject());
  if (name.read(encoding) == AsnStatus::Ok) {
    JEXString text = name.getRFC2253String(NonAscii::Utf8);
    if (!text.empty()) return text;
  }
  traceDetail("no friendlyName");
  return isCrl ? "CRL" : "certificate";
}

using Labels = std::unordered_set<JEXString>;

/// Of those that want the same label, one that has it as its name wins, then one with a key, then the first.
/// The others get a number. A bare key that we did not write takes none of the labels `shunned` either.
/// Gives the labels that it took.
Labels assignLabels(std::vector<Entry*> entries, std::string_view keyLabel, const Labels& shunned = {}) {
  std::stable_partition(entries.begin(), entries.end(),
                        [](const Entry* entry) { return entry->item.parts().key != nullptr; });
  Labels taken;
  const auto take = [&](const Entry& entry, const JEXString& label) {
    if (!entry.keyWasOurs && entry.item.is<JEXKeyItem>() && shunned.contains(label)) return false;
    return taken.insert(label).second;
  };
  std::vector<std::pair<Entry*, JEXString>> unlabelled;
  for (Entry* entry : entries) {
    const auto name = nameOf(*entry);
    if (name && take(*entry, *name)) {
      entry->item.setLabel(*name);
    } else {
      unlabelled.emplace_back(entry, name ? *name : describe(entry->item, keyLabel));
    }
  }

  std::unordered_map<JEXString, size_t> numbersUsed;
  for (const auto& [entry, wanted] : unlabelled) {
    JEXString label = wanted;
    while (!take(*entry, label)) label = wanted + " (" + std::to_string(++numbersUsed[wanted] + 1) + ")";
    entry->item.setLabel(std::move(label));
  }
  return taken;
}

}  // namespace

Contents Contents::read(Container container, const JEXKRYAlgorithmFactory* factory,
                        std::string_view keyLabel) {
  Contents contents{{}, {{}, std::move(container.foreignSafes), container.protection}};
  BagReader(container, factory).moveTo(contents.entries, contents.rest.bags);
  // Every look-up by label finds a certificate or request before a bare key, which another writer may have
  // named after a certificate that is not its own: it must have a label of its own to be reached.
  const Labels certificateLabels = assignLabels(entriesOf(contents.entries, kCertificateKinds), keyLabel);
  assignLabels(entriesOf(contents.entries, kKeyKinds), keyLabel, certificateLabels);
  assignLabels(entriesOf(contents.entries, kCrlKinds), keyLabel);
  return contents;
}

void Contents::loadInto(ItemTable& table) {
  for (const auto kinds : kSpaces) {
    const std::vector<Entry*> space = entriesOf(entries, kinds);
    std::vector<JEXStoreItem> items;
    items.reserve(space.size());
    for (const Entry* entry : space) items.push_back(entry->item);
    const std::vector<int64_t> ids = table.load(std::move(items), kinds);
    for (size_t i = 0; i < space.size(); ++i) space[i]->item = *table.find(space[i]->item.kind(), ids[i]);
  }
}

}  // namespace jex::pkcs12
