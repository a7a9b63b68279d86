#include "asn1/x509.h"

#include <utility>

namespace jex {

AsnStatus JEXASNVersion::set_value(JEXASNx509VersionType version) {
  if (version > JEXASNx509VersionType::V3) return AsnStatus::OutOfRange;
  value.set_value(static_cast<int64_t>(version));
  return AsnStatus::Ok;
}

JEXASNx509VersionType JEXASNVersion::get_value() const {
  const int64_t number = value.get_value();
  if (!std::in_range<uint32_t>(number)) throw JEXASNException(AsnStatus::OutOfRange);
  return static_cast<JEXASNx509VersionType>(number);
}

}  // namespace jex
