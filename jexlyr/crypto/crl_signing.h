#pragma once

#include "asn1/crl.h"
#include "jexlyr/crypto/factory.h"

namespace jex {

struct CrlContents {
  const JEXASNx500Name& issuer;
  JEXVariantTime thisUpdate;
  JEXVariantTime nextUpdate;
  const JEXASNRevokedCertificates& entries;
  const JEXASNx509Extensions& extensions;
};

namespace JEXASNUtility {

/// A signed version 2 CRL. Empty lists are left out, as RFC 5280, 5.1.2 demands. A time that cannot be
/// written throws AsnStatus::InvalidTime.
JEXASNCertificateList buildCRL(const CrlContents& contents, const JEXKRYKey& key,
                               const JEXASNAlgorithmID& algorithm, const JEXKRYAlgorithmFactory* factory);

}  // namespace JEXASNUtility
}  // namespace jex
