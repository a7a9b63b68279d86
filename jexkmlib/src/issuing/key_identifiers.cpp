#include "issuing/key_identifiers.h"

#include "asn1/utility.h"
#include "base/trace.h"
#include "jexlyr/crypto/utility.h"
#include "testutils/src/jexasnbuilder.h"

namespace jex {

void setSkid(const JEXASNSubjectPublicKeyInfo& publicKey, JEXASNx509Extensions& extensions, bool replace) {
  JEXASNx509Extension* const found =
      JEXASNUtility::getExtension(extensions, JEXASNOID::VALUE_SubjectKeyIdentifier);
  if (found && !replace) return;
  JEXASNBuilder::setSubjectKeyId(found ? found : extensions.add_child(),
                                 JEXUtility::generateObjectId(publicKey), false);
}

void getSkid(const JEXASNx509Extensions& extensions, JEXASNOctetString& keyIdentifier) {
  if (!JEXASNBuilder::findSubjectKeyId(extensions, keyIdentifier)) {
    throw JEXException(GeneralError::Unusable, "SKID not found");
  }
}

void setAkid(const JEXASNOctetString& keyIdentifier, JEXASNx509Extensions& extensions) {
  JEXASNx509Extension* const found =
      JEXASNUtility::getExtension(extensions, JEXASNOID::VALUE_AuthorityKeyIdentifier);
  JEXASNBuilder::setAuthorityKeyId(found ? found : extensions.add_child(), keyIdentifier.get_value(), false);
}

void setAkid(const JEXASNx509Certificate& issuer, JEXASNx509Extensions& extensions) {
  if (!issuer.tbsCertificate.extensions.is_present()) {
    traceDetail("no issuer extensions");
    return;
  }
  try {
    JEXASNOctetString keyIdentifier;
    getSkid(*issuer.tbsCertificate.extensions, keyIdentifier);
    setAkid(keyIdentifier, extensions);
  } catch (const JEXException& failure) {
    // The identifier only helps to find the issuer, so a certificate can do without.
    if (failure.getError() == GeneralError::Unusable) traceDetail("no SKID found");
  }
}

}  // namespace jex
