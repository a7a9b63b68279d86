/*
 * Writes the subject and authority key identifiers into an extension list and reads the subject
 * one back. The setAkid that takes a certificate ties these together: it gets the issuer's subject
 * key identifier through getSkid and passes it to the other setAkid with the issuer certificate's
 * own issuer name and serial. The setters look for an existing extension first and add a child
 * only when there is none.
 */
#include "issuing/key_identifiers.h"

#include <algorithm>

#include "asn1/extensions.h"
#include "asn1/utility.h"
#include "base/trace.h"
#include "jexlyr/crypto/utility.h"
#include "testutils/src/jexasnbuilder.h"

namespace jex {
namespace {

/// RFC 5280, 4.2.1.1: the issuer and serial of the certificate that holds the key.
bool namesSigner(const JEXASNXAuthorityKeyID& value, const SignerCertificate& signer) {
  // An absent field contradicts nothing, so with both absent the answer is true. A serial that is
  // present has to match byte for byte before the issuer is looked at; then one matching directory
  // name among the issuer's names is enough.
  if (value.authorityCertSerialNumber.is_present() &&
      !sameBytes(value.authorityCertSerialNumber->get_contents(), signer.serial.get_contents())) {
    return false;
  }
  if (!value.authorityCertIssuer.is_present()) return true;
  const auto isIssuer = [&](const JEXASNGeneralName& name) {
    return name.selected() == JEXASNGeneralName::kDirectoryName &&
           name.directoryName->compare(signer.issuer) == 0;
  };
  return std::any_of(value.authorityCertIssuer->begin(), value.authorityCertIssuer->end(), isIssuer);
}

}  // namespace

void setSkid(const JEXASNSubjectPublicKeyInfo& publicKey, JEXASNx509Extensions& extensions, bool replace) {
  JEXASNx509Extension* const found =
      JEXASNUtility::getExtension(extensions, JEXASNOID::VALUE_SubjectKeyIdentifier);
  if (found && !replace) return;
  // Reusing the found extension avoids a second one with the same OID, which RFC 5280 forbids in a
  // certificate.
  JEXASNBuilder::setSubjectKeyId(found ? found : extensions.add_child(),
                                 JEXUtility::generateObjectId(publicKey), false);
}

void getSkid(const JEXASNx509Extensions& extensions, JEXASNOctetString& keyIdentifier) {
  if (!JEXASNBuilder::findSubjectKeyId(extensions, keyIdentifier)) {
    throw JEXException(GeneralError::Unusable, "SKID not found");
  }
}

void setAkid(const JEXASNOctetString& keyIdentifier, const SignerCertificate& signer,
             JEXASNx509Extensions& extensions) {
  JEXASNx509Extension* const found =
      JEXASNUtility::getExtension(extensions, JEXASNOID::VALUE_AuthorityKeyIdentifier);
  JEXASNXAuthorityKeyID value;
  // Decoded into a local value, so if this throws, the extension in the list is still as it was.
  if (found) JEXASNUtility::setDEREncoding(found->extnValue.get_value(), value);
  value.keyIdentifier->set_value(keyIdentifier.get_value());
  if (!namesSigner(value, signer)) {
    value.authorityCertIssuer.empty();
    value.authorityCertSerialNumber.empty();
  }
  JEXASNBuilder::setExtension(found ? found : extensions.add_child(), value,
                              JEXASNOID::VALUE_AuthorityKeyIdentifier, false);
}

void setAkid(const JEXASNx509Certificate& issuer, JEXASNx509Extensions& extensions) {
  if (!issuer.tbsCertificate.extensions.is_present()) {
    traceDetail("no issuer extensions");
    return;
  }
  try {
    JEXASNOctetString keyIdentifier;
    getSkid(*issuer.tbsCertificate.extensions, keyIdentifier);
    // For a CA certificate B that was issued by A, the pair is A's name and B's serial, not B's
    // subject.
    setAkid(keyIdentifier, {issuer.tbsCertificate.issuer, issuer.tbsCertificate.serialNumber}, extensions);
  } catch (const JEXException& failure) {
    // The identifier only helps to find the issuer, so a certificate can do without.
    if (failure.getError() == GeneralError::Unusable) traceDetail("no SKID found");
  }
}

}  // namespace jex
