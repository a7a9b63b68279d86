// Serial numbers, and certificates from their parts. All of these throw.
#pragma once

#include "asn1/x509.h"
#include "jexlyr/crypto/factory.h"

namespace jex {

/// A positive number of 8 octets.
void KMLYR_MakeRandSerial(JEXASNInteger& serial);

/// The unsigned number of "0x" and pairs of hexadecimal digits, or else of the text's own bytes; of at most
/// 64 bytes either way. An empty text gives a random number.
void KMLYR_SetSerialNumber(JEXASNInteger& serial, std::string_view text);

struct CertificateContents {
  uint32_t version;
  const JEXASNInteger& serial;
  const JEXASNx500Name& issuer;
  const JEXASNx500Name& subject;
  int days;  ///< 0 means a year.
  const JEXASNSubjectPublicKeyInfo& publicKey;
  ByteView extensions;  ///< The DER of a list that has some, or empty.
};

/// Under the identifier of Diffie-Hellman nothing is signed, and the serial number stands for the signature.
/// Throws JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION, and AsnStatus::InvalidTime for too many days.
JEXASNx509Certificate KMLYR_MakeCertificate(const CertificateContents& contents, const JEXKRYKey& signingKey,
                                            const JEXASNAlgorithmID& algorithm,
                                            const JEXKRYAlgorithmFactory* factory);

/// Completes `certificate`, whose tbsCertificate is the signed one.
void KMLYR_BuildCertificate(const JEXASNAlgorithmID& algorithm, const JEXASNBitString& signature,
                            JEXASNx509Certificate& certificate);

}  // namespace jex
