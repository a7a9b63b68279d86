// Requests for certificates: PKCS#10 (RFC 2986) and the signed public key and challenge of browsers.
#pragma once

#include "asn1/attributes.h"

namespace jex {

struct JEXASNCertificationRequestInfo : JEXASNSequence {
  JEXASNInteger version;
  JEXASNx500Name subject;
  JEXASNSubjectPublicKeyInfo subjectPKInfo;
  JEXASNImplicit<JEXASNAttributes, kContextSpecific, 0> attributes;
  JEX_ASN_MEMBERS(JEXASNCertificationRequestInfo, version, subject, subjectPKInfo, attributes);
};

/// A certificate of any version read as a request gives AsnStatus::UnexpectedTag.
struct JEXASNCertificationRequest : JEXASNSequence {
  JEXASNCertificationRequestInfo certificationRequestInfo;
  JEXASNAlgorithmID signatureAlgorithm;
  JEXASNBitString signature;
  JEX_ASN_MEMBERS(JEXASNCertificationRequest, certificationRequestInfo, signatureAlgorithm, signature);
};

struct JEXASNPublicKeyAndChallenge : JEXASNSequence {
  JEXASNSubjectPublicKeyInfo spki;
  JEXASNIA5String challenge;
  JEX_ASN_MEMBERS(JEXASNPublicKeyAndChallenge, spki, challenge);
};

struct JEXASNSignedPublicKeyAndChallenge : JEXASNSequence {
  JEXASNPublicKeyAndChallenge publicKeyAndChallenge;
  JEXASNAlgorithmID signatureAlgorithm;
  JEXASNBitString signature;
  JEX_ASN_MEMBERS(JEXASNSignedPublicKeyAndChallenge, publicKeyAndChallenge, signatureAlgorithm, signature);
};

}  // namespace jex
