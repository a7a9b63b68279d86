#pragma once

#include <array>
#include <mutex>
#include <span>
#include <vector>

#include "jexlyr/store/cert_record.h"

namespace jex {

/// The records of the intermediates of the latest valid chains. Peers send the same few again and again, and
/// a record that was used before is decoded, has its key loaded and knows who signed it. This is no source: a
/// certificate must still be sent to be used. Safe from any thread.
class RecentIssuers {
 public:
  /// The same certificates, in the remembered records where there are any.
  std::vector<CertRef> recall(std::span<const CertRef> certificates) const;
  void remember(const CertRef& certificate);

 private:
  const CertRef* find(const CertRecord& certificate) const;

  mutable std::mutex mutex_;
  static constexpr size_t kRemembered = 32;
  std::array<CertRef, kRemembered> records_;
  size_t oldest_ = 0;
};

}  // namespace jex
