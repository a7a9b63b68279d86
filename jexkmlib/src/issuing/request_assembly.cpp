/*
 * Builds, signs and checks certification requests. The info is filled first, from subject, public
 * key and optional attributes, whose DER attributesAskingFor can supply. signRequest then picks
 * the algorithm, signs the info's DER and joins the three parts. Key kinds that cannot sign get a
 * placeholder, and isRequestAcceptable recognises them by the same test of the algorithm.
 */
#include "issuing/request_assembly.h"

#include "asn1/utility.h"
#include "base/trace.h"
#include "issuing/extensions_item.h"
#include "issuing/signature_codes.h"
#include "jexlyr/crypto/utility.h"

namespace jex {

void KMLYR_BuildCertificationRequestInfo(const JEXASNx500Name& subject,
                                         const JEXASNSubjectPublicKeyInfo& publicKey, ByteView attributes,
                                         JEXASNCertificationRequestInfo& info) {
  const JEXTraceScope scope("KMLYR_BuildCertificationRequestInfo()");
  // In RFC 2986 the value 0 stands for version 1.
  info.version.set_value(0);
  info.subject = subject;
  info.subjectPKInfo = publicKey;
  // With empty input info.attributes is not touched, so an `info` used before would keep its old
  // attributes.
  if (!attributes.empty()) KMLYR_SetDEREncoding(attributes, *info.attributes);
}

void KMLYR_BuildCertificationRequest(const JEXASNCertificationRequestInfo& info,
                                     const JEXASNAlgorithmID& algorithm, const JEXASNBitString& signature,
                                     JEXASNCertificationRequest& request) {
  const JEXTraceScope scope("KMLYR_BuildCertificationRequest()");
  request.certificationRequestInfo = info;
  request.signatureAlgorithm = algorithm;
  request.signature = signature;
}

void KMLYR_AddExtensionRequestAttribute(JEXASNAttributes& attributes,
                                        const JEXASNx509Extensions& extensions) {
  const JEXTraceScope scope("KMLYR_AddExtensionRequestAttribute()");
  JEXASNx509ExtensionReq values;
  // The attribute's values form a set; the whole extension list goes in as one value of it, not
  // one value per extension.
  values.push_back(extensions);
  JEXASNAttribute& attribute = *attributes.add_child();
  attribute.type.set_value(JEXASNOID::VALUE_PKCS9extensionReq);
  attribute.values.assign(values);
}

JEXBuffer attributesAskingFor(const JEXKM_CertExtensionsItem* extensions) {
  JEXASNx509Extensions list;
  KMLYR_GetAsnExtensionsFromCertExtensionsItem(list, extensions);
  // An empty list gives no attribute at all, since the Extensions type needs at least one element.
  if (list.size() == 0) return {};
  JEXASNAttributes attributes;
  KMLYR_AddExtensionRequestAttribute(attributes, list);
  return JEXASNUtility::getDEREncoding(attributes);
}

JEXASNCertificationRequest signRequest(const JEXASNCertificationRequestInfo& info,
                                       const JEXKRYKey& privateKey, JEXKM_SignatureAlgorithm code,
                                       const JEXKRYAlgorithmFactory* factory) {
  constexpr uint8_t kNoSignature[] = {0};

  const JEXASNAlgorithmID algorithm = signatureAlgorithmOf(code, privateKey, info.subjectPKInfo);
  JEXASNBitString signature;
  // Unknown means here that the algorithm is a real signing one. The signature covers the DER of
  // `info`, so a later change to `info` would invalidate it.
  if (unsignedKindOf(algorithm) == JEXKRYKey::Algorithm::Unknown) {
    JEXKRYUtility::signData(privateKey, algorithm, JEXASNUtility::getDEREncoding(info), signature, factory);
  } else {
    signature.set_value(kNoSignature);
  }
  JEXASNCertificationRequest request;
  KMLYR_BuildCertificationRequest(info, algorithm, signature, request);
  return request;
}

bool isRequestAcceptable(const JEXASNCertificationRequest& request, const JEXKRYAlgorithmFactory* factory) {
  // An RSA key in a request that names the Diffie-Hellman algorithm fails: the claimed kind is DH,
  // the key's is RSA. If the kinds agree, the signature is not looked at.
  const JEXKRYKey::Algorithm claimed = unsignedKindOf(request.signatureAlgorithm);
  if (claimed == JEXKRYKey::Algorithm::Unknown) return JEXKRYUtility::isCertReqSigned(request, factory);
  // Or anyone could have another's signing key certified by naming such an algorithm.
  return JEXKRYKey(request.certificationRequestInfo.subjectPKInfo).getAlgorithm() == claimed;
}

}  // namespace jex
