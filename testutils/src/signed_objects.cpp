#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"
#include "testutils/src/jexasnbuilder.h"

namespace jex::JEXASNBuilder {
namespace {

/// Signs `tbs`, the signed part of `object`.
template <class Signed, class Tbs>
void sign(Signed& object, Tbs& tbs, const SignatureSpec& spec) {
  if (!spec.innerAlgorithm && !spec.outerAlgorithm) throw JEXException(GeneralError::InvalidArgument);
  object.signatureAlgorithm.algorithm = *(spec.outerAlgorithm ? spec.outerAlgorithm : spec.innerAlgorithm);
  tbs.signature.algorithm = *(spec.innerAlgorithm ? spec.innerAlgorithm : spec.outerAlgorithm);
  JEXKRYUtility::signData(spec.key, object.signatureAlgorithm, JEXASNUtility::getDEREncoding(tbs),
                          object.signatureValue, spec.factory);
}

std::vector<RawExtension> withKeysEncrypted(std::vector<RawExtension> extensions, const JEXKRYKey& publicKey,
                                            const JEXKRYAlgorithmFactory* factory) {
  for (RawExtension& extension : extensions) {
    if (decode<JEXASNObjectID>(extension.oidDER) == JEXASNOID::VALUE_JEX_EncryptedSymmetricKey) {
      extension.critical = false;
      extension.valueDER.setSensitiveData();
      extension.valueDER = JEXKRYUtility::encryptData_RSAPKCS(publicKey, extension.valueDER, factory);
    }
  }
  return extensions;
}

}  // namespace

void buildTBSCertificate(JEXASNTBSCertificate& tbs, const CertificateSpec& spec) {
  JEXASNUtility::setDEREncoding(spec.publicKey.getKeyBlob(), tbs.subjectPublicKeyInfo);
  tbs.subject = spec.subject;
  tbs.issuer = spec.issuer ? spec.issuer->tbsCertificate.subject : spec.subject;
  tbs.validity = spec.validity;
  tbs.serialNumber = spec.serialNumber;
  check(tbs.version.set_value(spec.version));
  if (spec.issuerUniqueID) *tbs.issuerUniqueID = *spec.issuerUniqueID;
  if (spec.subjectUniqueID) *tbs.subjectUniqueID = *spec.subjectUniqueID;

  if (spec.subjectAltName) addSubjectAltName(*tbs.extensions, *spec.subjectAltName);
  if (spec.issuerAltName) addIssuerAltName(*tbs.extensions, *spec.issuerAltName);
  if (spec.basicConstraints) addBasicConstraints(*tbs.extensions, *spec.basicConstraints);
  if (spec.keyUsage) addKeyUsage(*tbs.extensions, *spec.keyUsage);
  if (spec.extensions) addRawExtensions(*tbs.extensions, *spec.extensions);
}

void buildCertificate(JEXASNx509Certificate& certificate, const CertificateSpec& spec,
                      const SignatureSpec& signature) {
  std::vector<RawExtension> extensions;
  if (spec.extensions) extensions = withKeysEncrypted(*spec.extensions, spec.publicKey, signature.factory);
  CertificateSpec encrypted = spec;
  encrypted.extensions = &extensions;
  buildTBSCertificate(certificate.tbsCertificate, encrypted);
  sign(certificate, certificate.tbsCertificate, signature);
}

void addRevokedCertificates(JEXASNRevokedCertificates& revoked, const RevokedListSpec& spec) {
  for (const RevokedEntrySpec* given : spec.entries) {
    JEXASNRevokedCertificate& entry = addElement(revoked);
    entry.userCertificate = given->serialNumber;
    entry.revocationDate = given->revocationDate;
    addRawExtensions(entry.crlEntryExtensions, given->extensions);
  }
}

void buildTBSCertList(JEXASNTBSCertList& tbs, const CertListSpec& spec) {
  tbs.issuer = spec.issuer;
  tbs.thisUpdate = spec.thisUpdate;
  if (spec.nextUpdate) tbs.nextUpdate = *spec.nextUpdate;
  if (spec.version) tbs.version.set_value(*spec.version);
  if (spec.revoked && !spec.revoked->entries.empty()) {
    JEXASNRevokedCertificates revoked;
    addRevokedCertificates(revoked, *spec.revoked);
    tbs.revokedCertificates.assign(revoked);
  }
  if (spec.extensions) addRawExtensions(*tbs.crlExtensions, *spec.extensions);
}

void buildCRL(JEXASNCertificateList& crl, const CertListSpec& spec, const SignatureSpec& signature) {
  buildTBSCertList(crl.tbsCertList, spec);
  sign(crl, crl.tbsCertList, signature);
}

}  // namespace jex::JEXASNBuilder
