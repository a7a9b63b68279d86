// Certification requests (RFC 2986) from their parts. All of these throw.
#pragma once

#include "asn1/pkcs10.h"
#include "jexkm/issuing.h"
#include "jexlyr/crypto/factory.h"

namespace jex {

/// Fills a new `info`. `attributes` is the DER of a SET OF Attribute, or empty.
void KMLYR_BuildCertificationRequestInfo(const JEXASNx500Name& subject,
                                         const JEXASNSubjectPublicKeyInfo& publicKey, ByteView attributes,
                                         JEXASNCertificationRequestInfo& info);

void KMLYR_BuildCertificationRequest(const JEXASNCertificationRequestInfo& info,
                                     const JEXASNAlgorithmID& algorithm, const JEXASNBitString& signature,
                                     JEXASNCertificationRequest& request);

void KMLYR_AddExtensionRequestAttribute(JEXASNAttributes& attributes, const JEXASNx509Extensions& extensions);

/// The DER of the attributes that ask for the record's extensions; empty when it is null or asks for none.
JEXBuffer attributesAskingFor(const JEXKM_CertExtensionsItem* extensions);

/// The request, signed under the code. Under that of Diffie-Hellman or Kyber its signature is one zero byte.
JEXASNCertificationRequest signRequest(const JEXASNCertificationRequestInfo& info,
                                       const JEXKRYKey& privateKey, JEXKM_SignatureAlgorithm code,
                                       const JEXKRYAlgorithmFactory* factory);

/// True when the request's own key signed it, or is of a kind that cannot sign and the request says so.
bool isRequestAcceptable(const JEXASNCertificationRequest& request, const JEXKRYAlgorithmFactory* factory);

}  // namespace jex
