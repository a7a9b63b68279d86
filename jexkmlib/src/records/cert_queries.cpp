#include "records/cert_queries.h"

#include "asn1/utility.h"
#include "jexkm/certificates.h"
#include "jexlyr/crypto/utility.h"
#include "records/asn_text.h"
#include "records/ec_named_curve.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

void readCertificate(ByteView der, JEXASNx509Certificate& certificate) {
  KMLYR_SetDEREncoding(der, certificate);
  KMLYR_CheckECNamedCurve(certificate);
}

}  // namespace

int KMLYR_IsSelfSignedCert(const unsigned char* der, uint32_t derLen, bool* isSelfSigned) noexcept {
  return engineEntry("KMLYR_IsSelfSignedCert()", [&] {
    if (!isSelfSigned || !der || derLen == 0) return JEXKM_ERR_NULL_PARAMETER;
    *isSelfSigned = false;

    const SharedFactory factory = requireFactory();
    JEXASNx509Certificate certificate;
    readCertificate({der, derLen}, certificate);
    *isSelfSigned = JEXKRYUtility::isSelfSigned(certificate, factory.get());
    return JEXKM_OK;
  });
}

int KMLYR_GetUnsignedCertFromCert(const unsigned char* der, uint32_t derLen, unsigned char** tbs,
                                  uint32_t* tbsLen) noexcept {
  return engineEntry("KMLYR_GetUnsignedCertFromCert()", [&] {
    if (!der || !tbs || !tbsLen) return JEXKM_ERR_NULL_PARAMETER;
    clearOutputs(tbs, tbsLen);

    JEXASNx509Certificate certificate;
    readCertificate({der, derLen}, certificate);
    handOutEncoding(certificate.tbsCertificate, tbs, tbsLen);
    return JEXKM_OK;
  });
}

bool KMLYR_Within(const JEXASNValidity& inner, const JEXASNValidity& outer) {
  const JEXTraceScope scope("KMLYR_Within()");
  return JEXASNTime::compare(outer.notBefore, inner.notBefore) <= 0 &&
         JEXASNTime::compare(outer.notAfter, inner.notAfter) >= 0;
}

}  // namespace jex

using namespace jex;

int JEXKM_IsSelfSignedCert(const unsigned char* der, uint32_t derLen, bool* isSelfSigned) {
  return exportEntry("JEXKM_IsSelfSignedCert",
                     [&] { return KMLYR_IsSelfSignedCert(der, derLen, isSelfSigned); });
}

int JEXKM_GetUnsignedCertFromCert(const unsigned char* der, uint32_t derLen, unsigned char** tbs,
                                  uint32_t* tbsLen) {
  return exportEntry("JEXKM_GetUnsignedCertFromCert",
                     [&] { return KMLYR_GetUnsignedCertFromCert(der, derLen, tbs, tbsLen); });
}
