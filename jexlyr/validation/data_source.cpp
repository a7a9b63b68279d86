#include "jexlyr/validation/data_source.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <numeric>

#include "jexlyr/store/data_store.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/validation/parsed.h"

namespace jex {
namespace {

using Take = StoreSnapshot::Take;

constexpr int kFewestBucketBits = 4;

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
  if (certificates_.size() == std::numeric_limits<Position>::max()) throw std::bad_alloc();
  certificates_.push_back(certificate);
  subjects_.push_back(subject);
  if (buckets_) {
    buckets_.reset();
    bucketsMade_ = std::make_unique<std::once_flag>();
  }
}

// A counting sort: at most one certificate per bucket on average, so that a search meets about one more.
CertificateIndex::Buckets::Buckets(const std::vector<NameHash>& subjects)
    : bits(std::max(kFewestBucketBits, static_cast<int>(std::bit_width(subjects.size())))),
      starts((size_t{1} << bits) + 1),
      positions(subjects.size()) {
  for (const NameHash subject : subjects) ++starts[of(subject)];
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  for (size_t position = subjects.size(); position-- > 0;)
    positions[--starts[of(subjects[position])]] = static_cast<Position>(position);
}

size_t CertificateIndex::Buckets::of(NameHash subject) const {
  // The high bits of a Fibonacci product depend on all the bits of the hash.
  constexpr uint32_t kGoldenRatio = 0x9E3779B9;
  constexpr int kHashBits = 32;
  return static_cast<uint32_t>(subject * kGoldenRatio) >> (kHashBits - bits);
}

const CertificateIndex::Buckets& CertificateIndex::buckets() const {
  std::call_once(*bucketsMade_, [this] { buckets_ = std::make_unique<const Buckets>(subjects_); });
  return *buckets_;
}

std::vector<CertRef> CertificateIndex::find(ByteView subject) const {
  std::vector<CertRef> found;
  if (certificates_.empty()) return found;
  const NameHash hash = hashName(subject);
  const Buckets& groups = buckets();
  const size_t bucket = groups.of(hash);
  for (Position at = groups.starts[bucket]; at < groups.starts[bucket + 1]; ++at) {
    const Position position = groups.positions[at];
    if (subjects_[position] == hash) found.push_back(certificates_[position]);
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
