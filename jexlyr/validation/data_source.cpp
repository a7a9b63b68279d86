#include "jexlyr/validation/data_source.h"

#include <array>
#include <optional>

#include "jexlyr/store/data_store.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/validation/parsed.h"

namespace jex {
namespace {

using Take = StoreSnapshot::Take;

constexpr ItemKind kCertificateKinds[] = {ItemKind::Cert, ItemKind::KeyCert};

bool isTaken(const CertificatePart::Entry& entry, Take take) { return take == Take::All || entry.trusted; }

using Segment = CertificateIndex::Segment;

/// A part of a store's certificates as the snapshots take it, made once for each way of taking it. Snapshots
/// after a change share those of the parts that did not change, so that they take a time that grows with the
/// change rather than with the store.
class SplitPart : public CertificatePart::Attachment {
 public:
  struct Halves {
    std::shared_ptr<const Segment> selfIssued;
    std::shared_ptr<const Segment> others;
  };

  static const Halves& of(const CertificatePart& part, Take take) {
    const auto& split =
        static_cast<const SplitPart&>(part.attachment([] { return std::make_unique<SplitPart>(); }));
    const std::scoped_lock lock(split.mutex_);
    std::optional<Halves>& halves = split.byTake_[static_cast<size_t>(take)];
    if (!halves) halves = make(part, take);
    return *halves;
  }

 private:
  static Halves make(const CertificatePart& part, Take take) {
    Segment selfIssued, others;
    for (const CertificatePart::Entry& entry : part.entries()) {
      if (!isTaken(entry, take)) continue;
      const NameHashes names = nameHashesOf(*entry.certificate);
      Segment& half = names.subject == names.issuer ? selfIssued : others;
      half.certificates.push_back(entry.certificate);
      half.subjects.push_back(names.subject);
    }
    return {std::make_shared<const Segment>(std::move(selfIssued)),
            std::make_shared<const Segment>(std::move(others))};
  }

  mutable std::mutex mutex_;
  mutable std::array<std::optional<Halves>, 2> byTake_;
};

}  // namespace

void CertificateIndex::add(const CertRef& certificate, NameHash subject) {
  last_.certificates.push_back(certificate);
  last_.subjects.push_back(subject);
}

void CertificateIndex::add(std::shared_ptr<const Segment> segment) {
  if (!last_.certificates.empty())
    segments_.push_back(std::make_shared<const Segment>(std::exchange(last_, {})));
  if (!segment->certificates.empty()) segments_.push_back(std::move(segment));
}

std::vector<CertRef> CertificateIndex::find(ByteView subject) const {
  // A scan of 10,000 hashes takes microseconds; sorting them would double the cost of every snapshot.
  const NameHash hash = hashName(subject);
  std::vector<CertRef> found;
  const auto search = [&](const Segment& segment) {
    const auto& subjects = segment.subjects;
    for (auto at = subjects.begin(); (at = std::find(at, subjects.end(), hash)) != subjects.end(); ++at) {
      found.push_back(segment.certificates[static_cast<size_t>(at - subjects.begin())]);
    }
  };
  for (const auto& segment : segments_) search(*segment);
  search(last_);
  return found;
}

CertificateIndex StoreSnapshot::certificates(const JEXDataStore& store, Take take) {
  CertificateIndex all;
  for (const ItemKind kind : kCertificateKinds) {
    for (const auto& part : store.certificateParts(kind)) {
      for (const CertificatePart::Entry& entry : part->entries()) {
        if (isTaken(entry, take)) all.add(entry.certificate, nameHashesOf(*entry.certificate).subject);
      }
    }
  }
  return all;
}

StoreSnapshot::Split StoreSnapshot::splitCertificates(const JEXDataStore& store, Take take) {
  Split split;
  for (const ItemKind kind : kCertificateKinds) {
    for (const auto& part : store.certificateParts(kind)) {
      const SplitPart::Halves& halves = SplitPart::of(*part, take);
      split.selfIssued.add(halves.selfIssued);
      split.others.add(halves.others);
    }
  }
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
