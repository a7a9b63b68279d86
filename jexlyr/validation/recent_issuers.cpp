/*
 * Keeps certificate records in a fixed ring under one mutex: remember() overwrites the oldest once
 * all slots are full, and recall() trades a certificate for the held record with the same DER
 * bytes.
 */
#include "jexlyr/validation/recent_issuers.h"

namespace jex {

std::vector<CertRef> RecentIssuers::recall(std::span<const CertRef> certificates) const {
  const std::scoped_lock lock(mutex_);
  std::vector<CertRef> recalled;
  for (const CertRef& certificate : certificates) {
    const CertRef* known = find(*certificate);
    recalled.push_back(known ? *known : certificate);
  }
  return recalled;
}

void RecentIssuers::remember(const CertRef& certificate) {
  const std::scoped_lock lock(mutex_);
  if (find(*certificate)) return;
  records_[oldest_] = certificate;
  oldest_ = (oldest_ + 1) % records_.size();
}

// The caller must hold mutex_, as the pointer leads into records_. Slots not yet filled are null.
const CertRef* RecentIssuers::find(const CertRecord& certificate) const {
  for (const CertRef& record : records_) {
    if (record && sameBytes(record->der(), certificate.der())) return &record;
  }
  return nullptr;
}

}  // namespace jex
