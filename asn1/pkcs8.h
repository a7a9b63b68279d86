// Private keys (RFC 5208).
#pragma once

#include "asn1/attributes.h"

namespace jex {

/// Always secure, whatever it is constructed with.
struct JEXASNPrivateKeyInfo : JEXASNSequence {
  JEXASNInteger version;
  JEXASNAlgorithmID privateKeyAlgorithm;
  // Secured by its initializer, so whichever constructor of the struct runs. The octets are
  // themselves an encoding, in the format of the algorithm.
  JEXASNOctetString privateKey{JEXASNSecurityType::Secure};
  JEXASNImplicit<JEXASNAttributes, kContextSpecific, 0> attributes;
  JEX_ASN_MEMBERS(JEXASNPrivateKeyInfo, version, privateKeyAlgorithm, privateKey, optional(attributes));
};

struct JEXASNEncryptedPrivateKeyInfo : JEXASNSequence {
  JEXASNAlgorithmID encryptionAlgorithm;
  // Decrypts to the encoding of a JEXASNPrivateKeyInfo.
  JEXASNOctetString encryptedData;
  JEX_ASN_MEMBERS(JEXASNEncryptedPrivateKeyInfo, encryptionAlgorithm, encryptedData);
};

}  // namespace jex
