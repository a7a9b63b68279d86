// Keys and parameters of algorithms.
#pragma once

#include "asn1/x509.h"

namespace jex {

/// RFC 4055, 3.1. Every member holds its default until it is set.
struct JEXASNRSASSAPssParms : JEXASNSequence {
  // Each default is a whole encoding, with the outer tag of its member, because
  // JEXASNObject::reset takes one complete element from it.
  static constexpr uint8_t kSha1[] = {0xA0, 0x09, 0x30, 0x07, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
  static constexpr uint8_t kMgf1WithSha1[] = {0xA1, 0x16, 0x30, 0x14, 0x06, 0x09, 0x2A, 0x86,
                                              0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08, 0x30,
                                              0x07, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
  static constexpr uint8_t kSaltOf20[] = {0xA2, 0x03, 0x02, 0x01, 20};
  static constexpr uint8_t kTrailerOf1[] = {0xA3, 0x03, 0x02, 0x01, 1};

  // Members may be left out, so the tag number tells which one comes next: an encoding with only
  // [2] sets saltLength and leaves the other three at their defaults.
  JEXASNExplicit<JEXASNAlgorithmID, kContextSpecific, 0> hashAlgorithm;
  JEXASNExplicit<JEXASNAlgorithmID, kContextSpecific, 1> maskGenAlgorithm;
  JEXASNExplicit<JEXASNInteger, kContextSpecific, 2> saltLength;
  JEXASNExplicit<JEXASNInteger, kContextSpecific, 3> trailerField;
  JEX_ASN_MEMBERS(JEXASNRSASSAPssParms, with_default(hashAlgorithm, kSha1),
                  with_default(maskGenAlgorithm, kMgf1WithSha1), with_default(saltLength, kSaltOf20),
                  with_default(trailerField, kTrailerOf1));
};

/// RFC 8017, A.1.1.
struct JEXASNRSAPublicKey : JEXASNSequence {
  // INTEGER is signed, so a modulus whose top bit is set has a zero octet in front: 2048 bits take
  // 257 octets.
  JEXASNInteger modulus;
  JEXASNInteger publicExponent;
  JEX_ASN_MEMBERS(JEXASNRSAPublicKey, modulus, publicExponent);
};

/// RFC 3279, 2.3.2.
struct JEXASNDssParms : JEXASNSequence {
  JEXASNInteger p;
  JEXASNInteger q;
  JEXASNInteger g;
  JEX_ASN_MEMBERS(JEXASNDssParms, p, q, g);
};

/// PKCS #3, without the length of the private value.
struct JEXASNDHParms : JEXASNSequence {
  JEXASNInteger prime;
  JEXASNInteger base;
  JEX_ASN_MEMBERS(JEXASNDHParms, prime, base);
};

/// RFC 5480, 2.1.1.
struct JEXASNECParameters : JEXASNChoice {
  // The numbers follow the order of the members in JEX_ASN_MEMBERS, so both have to change
  // together: implicitCurve is second and has number 1.
  enum Alternative { kNamedCurve, kImplicitCurve, kSpecifiedCurve };

  JEXASNObjectID namedCurve;
  JEXASNNull implicitCurve;
  JEXASNAny specifiedCurve;
  JEX_ASN_MEMBERS(JEXASNECParameters, namedCurve, implicitCurve, specifiedCurve);
};

/// The number of a parameter set.
struct JEXASNKyberParms : JEXASNInteger {
  // Encoded as a plain INTEGER, so the octets do not tell it from JEXASNDilithiumParms; the
  // context must.
  JEX_ASN_CLASS(JEXASNKyberParms, );
};

/// The number of a parameter set.
struct JEXASNDilithiumParms : JEXASNInteger {
  JEX_ASN_CLASS(JEXASNDilithiumParms, );
};

}  // namespace jex
