#pragma once

#include <memory>
#include <mutex>

#include "base/buffer.h"
#include "jexlyr/validation/name_hash.h"

namespace jex {

class ParsedCrl;

/// One CRL, immutable and shared. It is decoded when a validation first needs it.
class CrlRecord {
 public:
  /// Finds the issuer; JEXASNException when it is not there. Nothing else is checked.
  explicit CrlRecord(std::shared_ptr<const JEXBuffer> der);
  ~CrlRecord();
  /// The same over a copy of `der`.
  static std::shared_ptr<const CrlRecord> fromDer(ByteView der);

  ByteView der() const { return *der_; }
  NameHash issuerHash() const { return issuerHash_; }

  /// For the validators. Null when the CRL is malformed.
  const ParsedCrl* parsed() const;

 private:
  std::shared_ptr<const JEXBuffer> der_;
  NameHash issuerHash_;
  bool algorithmsAgree_;  ///< The signed identifier is the outer one (RFC 5280, 5.1.1.2).

  mutable std::mutex mutex_;  // Guards `parsed_` until it is set.
  mutable std::unique_ptr<const ParsedCrl> parsed_;
};

using CrlRef = std::shared_ptr<const CrlRecord>;

}  // namespace jex
