/*
 * Finds certificates and CRLs by a hash of the subject or issuer name. Certificates are read from
 * a store part by part and go into a CertificateIndex, either singly or as ready segments that
 * stay with the part for the next snapshot; a search looks through the segments and then through
 * the single ones. The sources gather what they need at construction and answer from memory. Equal
 * hashes do not prove equal names, so an answer may hold strangers.
 */
#include "jexlyr/validation/data_source.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <numeric>
#include <optional>

#include "jexlyr/store/data_store.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/validation/parsed.h"

namespace jex {
namespace {

using Take = StoreSnapshot::Take;

// At least 16 buckets, however few the certificates. This also keeps the shift in bucketOf below
// 32, the width of the hash, where it would be undefined.
constexpr int kFewestBucketBits = 4;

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
    // Held while the halves are made, so that a second thread waits for them instead of making its
    // own. Once set they are never replaced, so the reference stays good after the lock is gone.
    const std::scoped_lock lock(split.mutex_);
    std::optional<Halves>& halves = split.byTake_[static_cast<size_t>(take)];
    if (!halves) halves = make(part, take);
    return *halves;
  }

 private:
  static Halves make(const CertificatePart& part, Take take) {
    struct Half {
      std::vector<CertRef> certificates;
      std::vector<NameHash> subjects;
    } selfIssued, others;
    for (const CertificatePart::Entry& entry : part.entries()) {
      if (!isTaken(entry, take)) continue;
      const NameHashes names = nameHashesOf(*entry.certificate);
      // Only hashes are compared, so two different names that collide put a certificate among the
      // self-issued.
      Half& half = names.subject == names.issuer ? selfIssued : others;
      half.certificates.push_back(entry.certificate);
      half.subjects.push_back(names.subject);
    }
    const auto segmentOf = [](Half& half) {
      return std::make_shared<const Segment>(std::move(half.certificates), std::move(half.subjects));
    };
    return {segmentOf(selfIssued), segmentOf(others)};
  }

  mutable std::mutex mutex_;
  mutable std::array<std::optional<Halves>, 2> byTake_;
};

}  // namespace

// A counting sort: at most one certificate per bucket on average, so that a search meets about one more.
CertificateIndex::Segment::Segment(std::vector<CertRef> certificates, std::vector<NameHash> subjects)
    : certificates_(std::move(certificates)),
      subjects_(std::move(subjects)),
      bits_(std::max(kFewestBucketBits, static_cast<int>(std::bit_width(subjects_.size())))),
      starts_((size_t{1} << bits_) + 1),
      positions_(subjects_.size()) {
  // Positions and the sums in `starts_` must fit in 32 bits.
  if (subjects_.size() >= std::numeric_limits<Position>::max()) throw std::bad_alloc();
  // The counts per bucket, summed, give where each group ends; the walk from the back lowers each
  // end to the group's start and keeps the order of addition. For subjects in buckets 2, 0, 2 the
  // counts 1, 0, 2 sum to 1, 1, 3, and the walk leaves `positions_` as 1, 0, 2 and `starts_` as 0,
  // 1, 1, 3, with 3 in the entries after that.
  for (const NameHash subject : subjects_) ++starts_[bucketOf(subject)];
  std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
  for (size_t position = subjects_.size(); position-- > 0;)
    positions_[--starts_[bucketOf(subjects_[position])]] = static_cast<Position>(position);
}

size_t CertificateIndex::Segment::bucketOf(NameHash subject) const {
  // The high bits of a Fibonacci product depend on all the bits of the hash.
  constexpr uint32_t kGoldenRatio = 0x9E3779B9;
  constexpr int kHashBits = 32;
  // For 1000 certificates `bits_` is 10, which gives 1024 buckets and a shift by 22.
  return static_cast<uint32_t>(subject * kGoldenRatio) >> (kHashBits - bits_);
}

void CertificateIndex::Segment::find(NameHash hash, std::vector<CertRef>& found) const {
  // A default-made segment has no `starts_` to read, and its zero `bits_` would make bucketOf
  // shift by 32.
  if (certificates_.empty()) return;
  const size_t bucket = bucketOf(hash);
  for (Position at = starts_[bucket]; at < starts_[bucket + 1]; ++at) {
    const Position position = positions_[at];
    if (subjects_[position] == hash) found.push_back(certificates_[position]);
  }
}

void CertificateIndex::add(const CertRef& certificate, NameHash subject) {
  singleCertificates_.push_back(certificate);
  singleSubjects_.push_back(subject);
  // A search has already grouped the single ones, without this certificate. A once_flag cannot be
  // used again, so a new one lets the next search group them afresh.
  if (singles_) {
    singles_.reset();
    singlesMade_ = std::make_unique<std::once_flag>();
  }
}

void CertificateIndex::add(std::shared_ptr<const Segment> segment) {
  // The single ones came earlier, so they become a segment first; find() then still answers in the
  // order of addition.
  if (!singleCertificates_.empty()) segments_.push_back(takeSingles());
  if (!segment->empty()) segments_.push_back(std::move(segment));
}

std::shared_ptr<const CertificateIndex::Segment> CertificateIndex::takeSingles() {
  singles_.reset();
  singlesMade_ = std::make_unique<std::once_flag>();
  return std::make_shared<const Segment>(std::exchange(singleCertificates_, {}),
                                         std::exchange(singleSubjects_, {}));
}

const CertificateIndex::Segment& CertificateIndex::singles() const {
  // Several threads may search at once, and only one of them does the grouping. It copies the
  // lists, because later additions still extend them.
  std::call_once(*singlesMade_, [this] {
    singles_ = std::make_unique<const Segment>(singleCertificates_, singleSubjects_);
  });
  return *singles_;
}

std::vector<CertRef> CertificateIndex::find(ByteView subject) const {
  const NameHash hash = hashName(subject);
  std::vector<CertRef> found;
  for (const auto& segment : segments_) segment->find(hash, found);
  if (!singleCertificates_.empty()) singles().find(hash, found);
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
      // Adds the segments kept with the part, so that an unchanged part costs two pointers here
      // and no pass over its certificates.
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
