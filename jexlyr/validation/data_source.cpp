#include "jexlyr/validation/data_source.h"

#include "jexlyr/store/data_store.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/validation/parsed.h"

namespace jex {
namespace {

using Take = StoreSnapshot::Take;

template <class Visit>
void forEachCertificate(const JEXDataStore& store, Take take, Visit visit) {
  for (const ItemKind kind : {ItemKind::Cert, ItemKind::KeyCert}) {
    store.forEachItem(kind, [&](const JEXStoreItem& item) {
      if (take == Take::All || item.isTrusted()) visit(item.certificate(), nameHashesOf(*item.certificate()));
    });
  }
}

}  // namespace

void CertificateIndex::add(const CertRef& certificate, NameHash subject) {
  certificates_.push_back(certificate);
  subjects_.push_back(subject);
}

std::vector<CertRef> CertificateIndex::find(ByteView subject) const {
  // A scan of 10,000 hashes takes microseconds; sorting them would double the cost of every snapshot.
  const NameHash hash = hashName(subject);
  std::vector<CertRef> found;
  for (auto at = subjects_.begin(); (at = std::find(at, subjects_.end(), hash)) != subjects_.end(); ++at) {
    found.push_back(certificates_[static_cast<size_t>(at - subjects_.begin())]);
  }
  return found;
}

CertificateIndex StoreSnapshot::certificates(const JEXDataStore& store, Take take) {
  CertificateIndex all;
  forEachCertificate(store, take,
                     [&](const CertRef& record, NameHashes names) { all.add(record, names.subject); });
  return all;
}

StoreSnapshot::Split StoreSnapshot::splitCertificates(const JEXDataStore& store, Take take) {
  Split split;
  forEachCertificate(store, take, [&](const CertRef& record, NameHashes names) {
    (names.subject == names.issuer ? split.selfIssued : split.others).add(record, names.subject);
  });
  return split;
}

std::vector<CrlRef> StoreSnapshot::crls(const JEXDataStore& store) {
  std::vector<CrlRef> all;
  store.forEachItem(ItemKind::Crl, [&](const JEXStoreItem& item) {
    all.push_back(std::make_shared<const CrlRecord>(item.parts().encoding));
  });
  return all;
}

std::vector<CertRef> JEXMemoryDataSource::getCACertificates(ByteView subject) const {
  return certificates_.find(subject);
}

std::vector<CrlRef> JEXMemoryDataSource::getCRLs(ByteView issuer) const {
  const NameHash hash = hashName(issuer);
  std::vector<CrlRef> found;
  std::copy_if(crls_.begin(), crls_.end(), std::back_inserter(found),
               [&](const CrlRef& crl) { return crl->issuerHash() == hash; });
  return found;
}

JEXTrustPoints::JEXTrustPoints(const JEXDataStore& store)
    : JEXMemoryDataSource(StoreSnapshot::certificates(store, Take::TrustedOnly)) {}

JEXP12DataSource::JEXP12DataSource(const JEXDataStore& store)
    : JEXMemoryDataSource(StoreSnapshot::certificates(store, Take::All)) {}

JEXDBTrustPoints::JEXDBTrustPoints(const JEXDBManager& database) : JEXTrustPoints(database.store()) {}

JEXDBDataSource::JEXDBDataSource(const JEXDBManager& database)
    : JEXMemoryDataSource(StoreSnapshot::certificates(database.store(), Take::All),
                          StoreSnapshot::crls(database.store())) {}

}  // namespace jex
