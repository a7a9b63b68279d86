// Certificates (RFC 5280, 4.1).
#pragma once

#include "asn1/container.h"
#include "asn1/name.h"
#include "asn1/time.h"

namespace jex {

struct JEXASNAlgorithmID : JEXASNSequence {
  JEXASNObjectID algorithm;
  JEXASNAny parameters;
  JEX_ASN_MEMBERS(JEXASNAlgorithmID, algorithm, optional(parameters));

  /// Without parameters.
  explicit JEXASNAlgorithmID(const Oid& oid) : JEXASNAlgorithmID() { algorithm.set_value(oid); }
};

struct JEXASNSubjectPublicKeyInfo : JEXASNSequence {
  JEXASNAlgorithmID algorithm;
  JEXASNBitString subjectPublicKey;
  JEX_ASN_MEMBERS(JEXASNSubjectPublicKeyInfo, algorithm, subjectPublicKey);
};

struct JEXASNValidity : JEXASNSequence {
  JEXASNTarnTime notBefore;
  JEXASNTarnTime notAfter;
  JEX_ASN_MEMBERS(JEXASNValidity, notBefore, notAfter);
};

struct JEXASNx509Extension : JEXASNSequence {
  JEXASNObjectID extnID;
  JEXASNBoolean critical;
  JEXASNOctetString extnValue;
  JEX_ASN_MEMBERS(JEXASNx509Extension, extnID, with_default(critical, JEXASNBoolean::kFalse), extnValue);
};

using JEXASNx509Extensions = JEXASNSequenceOf<JEXASNx509Extension>;

/// The number in the version field.
enum class JEXASNx509VersionType : uint32_t { V1 = 0, V2 = 1, V3 = 2 };

struct JEXASNVersion : JEXASNExplicit<JEXASNInteger, kContextSpecific, 0> {
  JEX_ASN_CLASS(JEXASNVersion, );

  static constexpr uint8_t kV1[] = {0xA0, 0x03, 0x02, 0x01, 0x00};

  /// Refuses what is beyond V3.
  AsnStatus set_value(JEXASNx509VersionType version);
  /// Whatever number the field holds; throws when that is negative or beyond 32 bits.
  JEXASNx509VersionType get_value() const;
};

struct JEXASNTBSCertificate : JEXASNSequence {
  JEXASNVersion version;
  JEXASNInteger serialNumber;
  JEXASNAlgorithmID signature;
  JEXASNx500Name issuer;
  JEXASNValidity validity;
  JEXASNx500Name subject;
  JEXASNSubjectPublicKeyInfo subjectPublicKeyInfo;
  JEXASNImplicit<JEXASNBitString, kContextSpecific, 1> issuerUniqueID;
  JEXASNImplicit<JEXASNBitString, kContextSpecific, 2> subjectUniqueID;
  JEXASNExplicit<JEXASNx509Extensions, kContextSpecific, 3> extensions;
  JEX_ASN_MEMBERS(JEXASNTBSCertificate, with_default(version, JEXASNVersion::kV1), serialNumber, signature,
                  issuer, validity, subject, subjectPublicKeyInfo, optional(issuerUniqueID),
                  optional(subjectUniqueID), optional(extensions));
};

struct JEXASNx509Certificate : JEXASNSequence {
  JEXASNTBSCertificate tbsCertificate;
  JEXASNAlgorithmID signatureAlgorithm;
  JEXASNBitString signatureValue;
  JEX_ASN_MEMBERS(JEXASNx509Certificate, tbsCertificate, signatureAlgorithm, signatureValue);
};

using JEXASNCertificateContainer = JEXASNTemplateContainer<JEXASNx509Certificate>;

struct JEXASNIssuerAndSerialNumber : JEXASNSequence {
  JEXASNx500Name issuer;
  JEXASNInteger serialNumber;
  JEX_ASN_MEMBERS(JEXASNIssuerAndSerialNumber, issuer, serialNumber);
};

}  // namespace jex
