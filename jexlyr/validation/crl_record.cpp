/*
 * Reads only as much of a CRL's DER as tells its issuer, and leaves the rest to the first call of
 * parsed().
 */
#include "jexlyr/validation/crl_record.h"

#include "asn1/reader.h"
#include "jexlyr/validation/parsed.h"

namespace jex {

CrlRecord::CrlRecord(std::shared_ptr<const JEXBuffer> der) : der_(std::move(der)) {
  JEXASNCBuffer list = JEXASNCBuffer(*der_).enter();
  JEXASNCBuffer tbs = list.enter();
  // A version 1 CRL omits the version.
  tbs.take_if(AsnTag::Integer);
  algorithmsAgree_ = sameBytes(tbs.take(AsnTag::Sequence).encoding, list.take(AsnTag::Sequence).encoding);
  issuerHash_ = hashName(tbs.take(AsnTag::Sequence).encoding);
}

CrlRecord::~CrlRecord() = default;

CrlRef CrlRecord::fromDer(ByteView der) {
  return std::make_shared<const CrlRecord>(std::make_shared<const JEXBuffer>(der));
}

const ParsedCrl* CrlRecord::parsed() const {
  const std::scoped_lock lock(mutex_);
  // Once set, it is never replaced, so the returned pointer outlives the lock.
  if (!parsed_ && algorithmsAgree_) parsed_ = ParsedCrl::decode(*der_);
  return parsed_.get();
}

}  // namespace jex
