/*
 * Splits a DER certificate into the encodings of its fields when constructed, and throws if the
 * structure does not fit. The public key and the self-signed verdicts are worked out on first use
 * and kept in the record.
 */
#include "jexlyr/store/cert_record.h"

#include "asn1/reader.h"
#include "jexlyr/crypto/utility.h"

namespace jex {

std::shared_ptr<const CertRecord> CertRecord::fromDer(ByteView der) {
  return std::make_shared<const CertRecord>(der);
}

// RFC 5280, 4.1.
CertRecord::CertRecord(ByteView der) : der_(der) {
  JEXASNCBuffer whole(der_);
  JEXASNCBuffer certificate = whole.enter();
  whole.expect_end();
  tbsCertificate_ = certificate.take(AsnTag::Sequence).encoding;
  signatureAlgorithm_ = certificate.take(AsnTag::Sequence).encoding;
  signatureValue_ = certificate.take(AsnTag::BitString).encoding;
  certificate.expect_end();

  JEXASNCBuffer tbs = JEXASNCBuffer(tbsCertificate_).enter();
  // DER omits the version when it is the default, v1.
  tbs.take_if(contextTag(0));  // The version.
  serialNumber_ = tbs.take(AsnTag::Integer).encoding;
  innerSignatureAlgorithm_ = tbs.take(AsnTag::Sequence).encoding;
  issuer_ = tbs.take(AsnTag::Sequence).encoding;
  tbs.take(AsnTag::Sequence);  // The validity.
  subject_ = tbs.take(AsnTag::Sequence).encoding;
  // The optional fields after the key, such as the extensions, are not read here.
  subjectPublicKeyInfo_ = tbs.take(AsnTag::Sequence).encoding;
}

const JEXKRYKey& CertRecord::publicKey() const {
  const std::scoped_lock lock(mutex());
  // If the key cannot be loaded, nothing is stored and the next call tries again.
  if (!publicKey_)
    publicKey_ = std::make_shared<const JEXKRYKey>(JEXKRYKey::fromPublicKeyInfo(subjectPublicKeyInfo_));
  return *publicKey_;
}

bool CertRecord::isSelfSigned(const JEXKRYAlgorithmFactory* factory) const {
  // FIPS mode refuses some signatures that are otherwise good, so each policy has its own verdict.
  std::atomic<Verdict>& verdict = policyOf(factory) == CryptoPolicy::Fips ? fipsVerdict_ : verdict_;
  // Without a lock, two threads may both do the verification, but they store the same verdict.
  if (verdict == Verdict::Unknown) {
    verdict = JEXKRYUtility::isSelfSigned(der(), factory) ? Verdict::SelfSigned : Verdict::NotSelfSigned;
  }
  return verdict == Verdict::SelfSigned;
}

}  // namespace jex
