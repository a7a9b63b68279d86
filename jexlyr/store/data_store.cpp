/*
 * Builds the default behaviour of a store on the few operations that each store must supply.
 * Single look-ups and walks come down to getItems(), and certificateParts() to a walk, so a store
 * that overrides one of these also changes what rests on it. Receiving a certificate is a deletion
 * and an insertion inside one transaction.
 */
#include "jexlyr/store/data_store.h"

#include "jexlyr/crypto/utility.h"

namespace jex {

bool ItemQuery::matches(const JEXStoreItem& item) const {
  const CertRef& cert = item.parts().certificate;
  switch (index) {
    case Index::All: return true;
    case Index::Label: return item.getLabelAsString() == asText(key);
    case Index::TbsCertificate: return cert && sameBytes(cert->tbsCertificate(), key);
    case Index::IssuerAndSerial:
      return cert && sameBytes(cert->serialNumber(), serial) && sameBytes(cert->issuer(), key);
    case Index::PublicKey:
      // The kind is tested first because subjectPublicKeyInfo() throws for a CRL or a bare key,
      // where a query should simply not match.
      return (cert || item.is<JEXKeyCertReqItem>()) && sameBytes(item.subjectPublicKeyInfo(), key);
    case Index::SameKey:
      return (cert || item.is<JEXKeyCertReqItem>()) &&
             JEXKRYUtility::isSamePublicKey(item.subjectPublicKeyInfo(), key);
    case Index::Crl: return item.is<JEXCrlItem>() && sameBytes(item.encoding(), key);
  }
  return false;
}

std::optional<JEXStoreItem> JEXDataStore::getItem(ItemKind kind, const ItemQuery& query) const {
  auto items = getItems(kind, query);
  if (items.empty()) return std::nullopt;
  return std::move(items.front());
}

// The items are fetched before the walk starts, which is why a visitor may change the store during
// forEachItem().
std::unique_ptr<JEXDataStore::Iterator> JEXDataStore::getIterator(ItemKind kind) const {
  return std::make_unique<Iterator>(getItems(kind, ItemQuery::all()));
}

const JEXStoreItem* JEXDataStore::getNextItem(ItemKind /*kind*/, Iterator& iterator) const {
  return iterator.next();
}

// Only for Cert and KeyCert, as item.certificate() throws for the other kinds. The answer is one
// part, even when there are no items.
CertificateParts JEXDataStore::certificateParts(ItemKind kind) const {
  std::vector<CertificatePart::Entry> entries;
  forEachItem(kind, [&](const JEXStoreItem& item) {
    entries.push_back({item.certificate(), item.isTrusted()});
  });
  return {std::make_shared<const CertificatePart>(std::move(entries))};
}

// Leaving without commit(), by false or by a throw, rolls back, so a refused insertion also
// restores the deleted request. The request's key can still be used after the deletion because the
// item itself shares ownership of it.
bool JEXDataStore::receiveCertificate(const JEXStoreItem& request, const JEXCertItem& certificate) {
  Transaction transaction(*this);
  // The request goes first, as the certificate usually takes over its label.
  if (!deleteItem(request) || !insertItem(JEXKeyCertItem(request, certificate))) return false;
  transaction.commit();
  return true;
}

void JEXDataStore::login(const JEXPasswordEncryptor& /*password*/) {}

std::optional<JEXStoreItem> JEXUtility::findItem(const JEXDataStore& store, std::string_view label,
                                                 std::initializer_list<ItemKind> kinds) {
  // The order of the kinds decides: a bare key may have the same label as a key+certificate item,
  // and the default order then gives the latter.
  for (const ItemKind kind : kinds) {
    if (auto item = store.getItem(kind, ItemQuery::byLabel(label))) return item;
  }
  return std::nullopt;
}

}  // namespace jex
