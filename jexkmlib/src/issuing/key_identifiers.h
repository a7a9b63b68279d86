// The key identifiers of new certificates (RFC 5280, 4.2.1.1 and 4.2.1.2). An extension that is written here
// is not critical, and keeps its place if the list already had it.
#pragma once

#include "asn1/x509.h"

namespace jex {

/// Gives the list the subject key identifier of `publicKey`; one that it has stays unless `replace` is set.
void setSkid(const JEXASNSubjectPublicKeyInfo& publicKey, JEXASNx509Extensions& extensions, bool replace);

/// Throws GeneralError::Unusable when the list has no subject key identifier.
void getSkid(const JEXASNx509Extensions& extensions, JEXASNOctetString& keyIdentifier);

/// The certificate of a signing key, as an authority key identifier names it: by its own issuer and serial.
struct SignerCertificate {
  const JEXASNx500Name& issuer;
  const JEXASNInteger& serial;
};

/// Sets the keyIdentifier of the list's authority key identifier to that of `signer`'s key. Its
/// authorityCertIssuer and authorityCertSerialNumber stay where they name `signer`; otherwise both go, since
/// beside the new key identifier they would name a certificate that holds another key.
void setAkid(const JEXASNOctetString& keyIdentifier, const SignerCertificate& signer,
             JEXASNx509Extensions& extensions);

/// The same with the issuer's subject key identifier. Changes nothing where that, or the list's authority key
/// identifier, cannot be read.
void setAkid(const JEXASNx509Certificate& issuer, JEXASNx509Extensions& extensions);

}  // namespace jex
