#include <unordered_map>
#include <unordered_set>

#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/pkcs12/contents.h"
#include "jexlyr/store/pkcs12/placeholder.h"

namespace jex::pkcs12 {
namespace {

using namespace JEXASNOID;

JEXString freshKeyId() {
  constexpr size_t kUsualSize = 20;
  return JEXString(asText(JEXKRYUtility::generateRandomData(kUsualSize)));
}

void setMark(Attributes& attributes, const Oid& mark, bool on) {
  if (on == attributes.has(mark)) return;
  // Java takes no attribute without a value, and shows one that is an identifier.
  on ? attributes.set(mark, AsnTag::ObjectId, mark.contents()) : attributes.remove(mark);
}

/// Java's attribute makes a certificate an anchor for every Java program that reads the file. So one that was
/// found without it, such as a link of a chain, does not get it by a mere rewrite. Nor does a certificate
/// with a key: Java would list it in the place of the key.
void markForJava(Entry& entry, bool wasTrusted) {
  if (!entry.item.is<JEXCertItem>() || entry.item.isTrusted() == wasTrusted) return;
  if (entry.item.isTrusted()) {
    return entry.attributes.set(VALUE_JavaTrustedKeyUsage, AsnTag::ObjectId,
                                VALUE_ExtendedKeyUsage_anyExtendedKeyUsage.contents());
  }
  entry.attributes.remove(VALUE_JavaTrustedKeyUsage);
  for (Attributes& copy : entry.copies) copy.remove(VALUE_JavaTrustedKeyUsage);
}

bool hasSeparateKey(const Entry& entry) { return entry.item.parts().key && !entry.item.is<JEXKeyItem>(); }

void setName(Attributes& attributes, const JEXString& name) {
  if (attributes.friendlyName() != name) attributes.setFriendlyName(name);
}

/// `item` with the attributes that it had as `earlier`, which may be null, brought up to date. Names and key
/// identifiers are left to Linker, but for a new label.
Entry entryFor(JEXStoreItem item, const Entry* earlier) {
  if (item.parts().certificate && isCertRequestCertificate(*item.certificate())) {
    throw JEXException(GeneralError::InvalidArgument,
                       "a request's placeholder cannot be kept as a certificate");
  }
  Entry entry = earlier ? *earlier : Entry{item};
  if (!sameBytes(entry.item.encoding(), item.encoding())) entry.copies.clear();
  if (!earlier || earlier->item.getLabelAsString() != item.getLabelAsString()) {
    entry.attributes.setFriendlyName(item.getLabelAsString());
    entry.keyAttributes.remove(VALUE_PKCS9friendlyName);
  }
  entry.item = std::move(item);
  setMark(entry.attributes, VALUE_JEX_BagUntrusted, !entry.item.isTrusted());
  setMark(entry.attributes, VALUE_JEX_BagDefault, entry.item.isDefault());
  markForJava(entry, earlier && earlier->item.isTrusted());
  return entry;
}

/// A placeholder that was left over when it was read, because no key was found for it. KeyMatcher tries it
/// again whenever the file is read.
bool isRequestWithoutKey(const Bag& bag) {
  if (bag.type != Bag::Type::Certificate) return false;
  try {
    const CertRef placeholder = CertRecord::fromDer(bag.value);
    if (!isCertRequestCertificate(*placeholder)) return false;
    static_cast<void>(requestIn(*placeholder));
    return true;
  } catch (const JEXASNException&) {
    return false;
  }
}

/// Names every bag after its item, so that labels stay as they are, and sets the key identifiers so that
/// KeyMatcher will find exactly the pairs that the entries are, and none for a request that is left over.
class Linker {
 public:
  static void link(std::vector<Entry>& entries, std::vector<Bag>& leftOver) {
    Linker linker;
    std::vector<Bag*> requests;
    for (Bag& bag : leftOver) {
      if (!isRequestWithoutKey(bag)) continue;
      requests.push_back(&bag);
      if (const auto keyId = bag.attributes.localKeyId()) linker.othersIds_.insert(*keyId);
    }
    for (Entry& entry : entries) {
      if (entry.item.parts().key) linker.linkKey(entry);
    }
    for (Entry& entry : entries) {
      if (entry.item.is<JEXCertItem>()) linker.keepFromKeys(entry);
      if (entry.item.is<JEXCrlItem>()) setName(entry.attributes, entry.item.getLabelAsString());
    }
    for (Bag* request : requests) linker.keepFromKeys(*request);
  }

 private:
  bool isTaken(const JEXString& keyId) const { return owners_.contains(keyId) || othersIds_.contains(keyId); }

  /// Every key has an identifier of its own.
  void linkKey(Entry& entry) {
    const JEXString& label = entry.item.getLabelAsString();
    auto keyId = entry.keyAttributes.localKeyId();
    if (!keyId) keyId = entry.attributes.localKeyId();
    while (!keyId || isTaken(*keyId)) keyId = freshKeyId();
    owners_.emplace(*keyId, &entry);

    setName(entry.attributes, label);
    entry.attributes.setLocalKeyId(*keyId);
    if (hasSeparateKey(entry)) {
      if (!entry.keyAttributes.friendlyName()) entry.keyAttributes.setFriendlyName(label);
      entry.keyAttributes.setLocalKeyId(*keyId);
    } else {
      bareKeyNames_.insert(label);
    }
  }

  void keepFromKeys(Entry& entry) const {
    Attributes& attributes = entry.attributes;
    const auto keyId = attributes.localKeyId();
    const auto owner = keyId ? owners_.find(*keyId) : owners_.end();
    if (owner != owners_.end()) {
      // A second certificate on one key. With a name, and behind the first, it would have its turn before it.
      const bool isSecond = hasSeparateKey(*owner->second);
      if (isSecond && !attributes.friendlyName()) return;
      if (!isSecond || owner->second < &entry) attributes.setLocalKeyId(freshKeyId());
    }
    setName(attributes, entry.item.getLabelAsString());
    if (!keyId && bareKeyNames_.contains(entry.item.getLabelAsString()))
      attributes.setLocalKeyId(freshKeyId());
  }

  /// Every key now has an identifier, and so is matched by it to a bag that has one too: this request gets an
  /// identifier that no key has, for without one it could take a key by its name, which the key may have got
  /// from its item, or as its pair. Its other attributes stay as they are.
  void keepFromKeys(Bag& request) {
    if (request.attributes.localKeyId()) return;
    JEXString keyId = freshKeyId();
    while (isTaken(keyId)) keyId = freshKeyId();
    othersIds_.insert(keyId);
    request.attributes.setLocalKeyId(keyId);
  }

  std::unordered_map<JEXString, const Entry*> owners_;  // By key identifier.
  std::unordered_set<JEXString> othersIds_;             // Of requests that are left over.
  std::unordered_set<JEXString> bareKeyNames_;
};

bool isUnderPbes2(ByteView encryptedKeyInfo) {
  return VALUE_PBES2.matches(JEXASNCBuffer(encryptedKeyInfo).enter().enter().take().contents);
}

/// A key that was found under an older scheme moves to ours. So does a bare key under the label of a
/// certificate or request, by which a reader tells that we labelled it so (Entry::keyWasOurs). One that we
/// cannot decrypt stays as it is.
JEXBuffer shroud(const StoredKey& key, const KeyVault& vault, bool toOurs) {
  std::optional<JEXKRYKey> clear;
  try {
    const ByteView encrypted = key.encryptedKeyInfo();
    if (toOurs ? !vault.passwordKey().isSchemeOf(encrypted) : !isUnderPbes2(encrypted))
      clear = key.privateKey();
  } catch (const JEXException&) {
    clear.reset();
  }
  return clear ? vault.passwordKey().encryptPrivateKey(clear->getKeyBlob())
               : JEXBuffer(key.encryptedKeyInfo());
}

/// The copies stand where they will again come second to the entry's own bag.
void appendWithCopies(std::vector<Bag>& bags, Bag::Type type, const JEXBuffer& value, const Entry& entry) {
  const auto goesBefore = [&](const Attributes& copy) {
    return type == Bag::Type::Certificate && copy.hasNameAndKeyId();
  };
  for (auto copy = entry.copies.rbegin(); copy != entry.copies.rend(); ++copy) {
    if (goesBefore(*copy)) bags.push_back({type, value, *copy});
  }
  bags.push_back({type, value, entry.attributes});
  for (const Attributes& copy : entry.copies) {
    if (!goesBefore(copy)) bags.push_back({type, value, copy});
  }
}

}  // namespace

Contents Contents::with(std::vector<JEXStoreItem> items, const VaultRef& vault) const {
  std::unordered_map<int64_t, const Entry*> earlier;
  for (const Entry& entry : entries) earlier[entry.item.recordId()] = &entry;

  Contents next{{}, rest};
  next.entries.reserve(items.size());
  for (JEXStoreItem& item : items) {
    const Entry* entry = earlier[item.recordId()];
    next.entries.push_back(entryFor(std::move(item), entry));
  }
  Linker::link(next.entries, next.rest.bags);

  const VaultRef& previous = rest.protection.vault;
  for (Bag& bag : next.rest.bags) {
    if (!bag.isShrouded() || vault == previous) continue;
    bag.value = vault->passwordKey().encryptPrivateKey(decryptPrivateKey(bag.value, previous->password()));
  }
  next.rest.protection = rest.protection.forWriting(vault);
  return next;
}

Container Contents::toContainer() const {
  Container container{{}, rest.foreignSafes, rest.protection};
  std::vector<Bag>& bags = container.bags;
  std::unordered_set<std::string_view> certificateLabels;
  for (const Entry& entry : entries) {
    if (!entry.item.is<JEXKeyItem>() && !entry.item.is<JEXCrlItem>())
      certificateLabels.insert(entry.item.getLabelAsString());
  }
  for (const Entry& entry : entries) {
    const JEXStoreItem& item = entry.item;
    if (item.is<JEXKeyCertReqItem>()) {
      const JEXBuffer placeholder = placeholderFor(item.encoding(), asBytes(*entry.attributes.localKeyId()));
      appendWithCopies(bags, Bag::Type::Certificate, placeholder, entry);
    } else if (!item.is<JEXKeyItem>()) {
      appendWithCopies(bags, item.is<JEXCrlItem>() ? Bag::Type::Crl : Bag::Type::Certificate,
                       JEXBuffer(item.encoding()), entry);
    }
    if (const KeyRef& key = item.parts().key) {
      const bool sharesALabel = item.is<JEXKeyItem>() && certificateLabels.contains(item.getLabelAsString());
      bags.push_back({Bag::Type::ShroudedKey, shroud(*key, *rest.protection.vault, sharesALabel),
                      hasSeparateKey(entry) ? entry.keyAttributes : entry.attributes});
    }
  }
  bags.insert(bags.end(), rest.bags.begin(), rest.bags.end());
  return container;
}

}  // namespace jex::pkcs12
