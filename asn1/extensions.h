// The values of certificate extensions (RFC 5280, 4.2).
#pragma once

#include "asn1/x509.h"

namespace jex {

struct JEXASNOtherName : JEXASNSequence {
  JEXASNObjectID typeId;
  JEXASNAny value;  ///< With its [0] EXPLICIT tag.
  JEX_ASN_MEMBERS(JEXASNOtherName, typeId, value);
};

struct JEXASNEDIPartyName : JEXASNSequence {
  JEXASNExplicit<JEXASNDirectoryString, kContextSpecific, 0> nameAssigner;
  JEXASNExplicit<JEXASNDirectoryString, kContextSpecific, 1> partyName;
  JEX_ASN_MEMBERS(JEXASNEDIPartyName, optional(nameAssigner), partyName);
};

/// There is no x400Address, so from directoryName on an alternative's number is one below its tag.
struct JEXASNGeneralName : JEXASNChoice {
  enum Alternative {
    kOtherName,
    kRfc822Name,
    kDnsName,
    kDirectoryName,
    kEdiPartyName,
    kUniformResourceIdentifier,
    kIpAddress,
    kRegisteredId,
  };

  JEXASNImplicit<JEXASNOtherName, kContextSpecific, 0> otherName;
  JEXASNImplicit<JEXASNIA5String, kContextSpecific, 1> rfc822Name;
  JEXASNImplicit<JEXASNIA5String, kContextSpecific, 2> dNSName;
  JEXASNExplicit<JEXASNx500Name, kContextSpecific, 4> directoryName;
  JEXASNImplicit<JEXASNEDIPartyName, kContextSpecific, 5> ediPartyName;
  JEXASNImplicit<JEXASNIA5String, kContextSpecific, 6> uniformResourceIdentifier;
  JEXASNImplicit<JEXASNOctetString, kContextSpecific, 7> iPAddress;
  JEXASNImplicit<JEXASNObjectID, kContextSpecific, 8> registeredID;
  JEX_ASN_MEMBERS(JEXASNGeneralName, otherName, rfc822Name, dNSName, directoryName, ediPartyName,
                  uniformResourceIdentifier, iPAddress, registeredID);
};

using JEXASNGeneralNames = JEXASNSequenceOf<JEXASNGeneralName>;

struct JEXASNXAuthorityKeyID : JEXASNSequence {
  JEXASNImplicit<JEXASNOctetString, kContextSpecific, 0> keyIdentifier;
  JEXASNImplicit<JEXASNGeneralNames, kContextSpecific, 1> authorityCertIssuer;
  JEXASNImplicit<JEXASNInteger, kContextSpecific, 2> authorityCertSerialNumber;
  JEX_ASN_MEMBERS(JEXASNXAuthorityKeyID, optional(keyIdentifier), optional(authorityCertIssuer),
                  optional(authorityCertSerialNumber));
};

struct JEXASNXBasicConstraints : JEXASNSequence {
  JEXASNBoolean cA;
  JEXASNInteger pathLenConstraint;
  JEX_ASN_MEMBERS(JEXASNXBasicConstraints, with_default(cA, JEXASNBoolean::kFalse),
                  optional(pathLenConstraint));
};

struct JEXASNXKeyUsage : JEXASNNamedBits {
  enum Bit {
    kDigitalSignature,
    kNonRepudiation,
    kKeyEncipherment,
    kDataEncipherment,
    kKeyAgreement,
    kKeyCertSign,
    kCrlSign,
    kEncipherOnly,
    kDecipherOnly,
  };

  JEX_ASN_CLASS(JEXASNXKeyUsage, );

  /// Bit n is set where `mask` has 1 << n.
  void set_value(uint32_t mask);
};

struct JEXASNGeneralSubtree : JEXASNSequence {
  static constexpr uint8_t kMinimumZero[] = {0x80, 0x01, 0x00};

  JEXASNGeneralName base;
  JEXASNImplicit<JEXASNInteger, kContextSpecific, 0> minimum;
  JEXASNImplicit<JEXASNInteger, kContextSpecific, 1> maximum;
  JEX_ASN_MEMBERS(JEXASNGeneralSubtree, base, with_default(minimum, kMinimumZero), optional(maximum));
};

using JEXASNGeneralSubtrees = JEXASNSequenceOf<JEXASNGeneralSubtree>;

struct JEXASNXNameConstraints : JEXASNSequence {
  JEXASNImplicit<JEXASNGeneralSubtrees, kContextSpecific, 0> permittedSubtrees;
  JEXASNImplicit<JEXASNGeneralSubtrees, kContextSpecific, 1> excludedSubtrees;
  JEX_ASN_MEMBERS(JEXASNXNameConstraints, optional(permittedSubtrees), optional(excludedSubtrees));
};

struct JEXASNPolicyInformation : JEXASNSequence {
  JEXASNObjectID policyIdentifier;
  JEXASNSequenceOf<JEXASNAny> policyQualifiers;
  JEX_ASN_MEMBERS(JEXASNPolicyInformation, policyIdentifier, optional(policyQualifiers));
};

struct JEXASNDistributionPointName : JEXASNChoice {
  enum Alternative { kFullName, kNameRelativeToCrlIssuer };

  JEXASNImplicit<JEXASNGeneralNames, kContextSpecific, 0> fullName;
  JEXASNImplicit<JEXASNRDN, kContextSpecific, 1> nameRelativeToCRLIssuer;
  JEX_ASN_MEMBERS(JEXASNDistributionPointName, fullName, nameRelativeToCRLIssuer);
};

struct JEXASNDistributionPoint : JEXASNSequence {
  JEXASNExplicit<JEXASNDistributionPointName, kContextSpecific, 0> distributionPoint;
  JEXASNImplicit<JEXASNNamedBits, kContextSpecific, 1> reasons;
  JEXASNImplicit<JEXASNGeneralNames, kContextSpecific, 2> cRLIssuer;
  JEX_ASN_MEMBERS(JEXASNDistributionPoint, optional(distributionPoint), optional(reasons),
                  optional(cRLIssuer));
};

struct JEXASNAccessDescription : JEXASNSequence {
  JEXASNObjectID accessMethod;
  JEXASNGeneralName accessLocation;
  JEX_ASN_MEMBERS(JEXASNAccessDescription, accessMethod, accessLocation);
};

}  // namespace jex
