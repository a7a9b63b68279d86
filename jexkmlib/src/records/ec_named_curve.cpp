#include "records/ec_named_curve.h"

#include "asn1/parameters.h"
#include "asn1/x509.h"
#include "base/trace.h"
#include "jexlyr/store/cert_record.h"

namespace jex {
namespace {

void requireNamedCurve(const JEXASNAlgorithmID& keyAlgorithm) {
  const JEXTraceScope scope("KMLYR_CheckECNamedCurve()");
  if (keyAlgorithm.algorithm != JEXASNOID::VALUE_EC_ecPublicKey) return;
  JEXASNECParameters parameters;
  check(parameters.read_all(keyAlgorithm.parameters.get_value()));
  if (parameters.selected() != JEXASNECParameters::kNamedCurve) {
    throw JEXVALException(ValidationStatus::Malformed, "EC_namedCurve_CHOICE");
  }
}

}  // namespace

void KMLYR_CheckECNamedCurve(const JEXASNx509Certificate& certificate) {
  requireNamedCurve(certificate.tbsCertificate.subjectPublicKeyInfo.algorithm);
}

void KMLYR_CheckECNamedCurve(const CertRecord& certificate) {
  JEXASNCBuffer keyInfo = JEXASNCBuffer(certificate.subjectPublicKeyInfo()).enter();
  JEXASNAlgorithmID keyAlgorithm;
  check(keyAlgorithm.read(keyInfo));
  requireNamedCurve(keyAlgorithm);
}

}  // namespace jex
