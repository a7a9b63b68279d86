/*
 * Gathers the fields of a CRL into its to-be-signed part, encodes that part as DER and signs the
 * encoding, so each field must be set before signData() runs.
 */
#include "jexlyr/crypto/crl_signing.h"

#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"

namespace jex::JEXASNUtility {

JEXASNCertificateList buildCRL(const CrlContents& contents, const JEXKRYKey& key,
                               const JEXASNAlgorithmID& algorithm, const JEXKRYAlgorithmFactory* factory) {
  JEXASNCertificateList crl;
  JEXASNTBSCertList& tbs = crl.tbsCertList;
  tbs.version.set_value(static_cast<int64_t>(JEXASNx509VersionType::V2));
  tbs.signature = algorithm;
  tbs.issuer = contents.issuer;
  check(tbs.thisUpdate.set_value(contents.thisUpdate));
  check(tbs.nextUpdate.set_value(contents.nextUpdate));
  if (contents.entries.size() != 0) tbs.revokedCertificates.assign(contents.entries);
  if (contents.extensions.size() != 0) *tbs.crlExtensions = contents.extensions;

  // X.509 wants the identifier beside the signature to equal the one inside the signed part, so
  // both come from the same argument.
  crl.signatureAlgorithm = algorithm;
  JEXKRYUtility::signData(key, algorithm, getDEREncoding(tbs), crl.signatureValue, factory);
  return crl;
}

}  // namespace jex::JEXASNUtility
