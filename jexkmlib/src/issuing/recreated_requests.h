// Certification requests for keys that exist already.
#pragma once

#include "asn1/records.h"
#include "jexkm/issuing.h"

namespace jex {

/// The DER of a request for the subject and key of the record's certificate. Answers
/// JEXKM_ERR_KEYDB_PRIVATE_KEY_NULL for a record without a key.
int KMLYR_ReCreateCertReqFromKeyRecordSig(const JEXASNKeyRecord& record, const char* password,
                                          JEXKM_SignatureAlgorithm code, JEXBuffer& out) noexcept;

/// The same under the default code.
int KMLYR_ReCreateCertReqFromKeyRecord(const JEXASNKeyRecord& record, const char* password,
                                       JEXBuffer& out) noexcept;

}  // namespace jex
