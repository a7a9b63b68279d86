// Certificate revocation lists (RFC 5280, 5.1).
#pragma once

#include "asn1/x509.h"

namespace jex {

struct JEXASNRevokedCertificate : JEXASNSequence {
  JEXASNInteger userCertificate;
  JEXASNTarnTime revocationDate;
  JEXASNx509Extensions crlEntryExtensions;
  JEX_ASN_MEMBERS(JEXASNRevokedCertificate, userCertificate, revocationDate, optional(crlEntryExtensions));
};

using JEXASNRevokedCertificates = JEXASNSequenceOf<JEXASNRevokedCertificate>;

struct JEXASNTBSCertList : JEXASNSequence {
  JEXASNInteger version;
  JEXASNAlgorithmID signature;
  JEXASNx500Name issuer;
  JEXASNTarnTime thisUpdate;
  JEXASNTarnTime nextUpdate;
  /// Left encoded, as it can be huge: copy it into a JEXASNRevokedCertificates, and back unless that is
  /// empty.
  JEXASNAnySequence revokedCertificates;
  JEXASNExplicit<JEXASNx509Extensions, kContextSpecific, 0> crlExtensions;
  JEX_ASN_MEMBERS(JEXASNTBSCertList, optional(version), signature, issuer, thisUpdate, optional(nextUpdate),
                  optional(revokedCertificates), optional(crlExtensions));
};

struct JEXASNCertificateList : JEXASNSequence {
  JEXASNTBSCertList tbsCertList;
  JEXASNAlgorithmID signatureAlgorithm;
  JEXASNBitString signatureValue;
  JEX_ASN_MEMBERS(JEXASNCertificateList, tbsCertList, signatureAlgorithm, signatureValue);
};

}  // namespace jex
