#pragma once

namespace jex {

class CertRecord;
struct JEXASNx509Certificate;

/// Throws ValidationStatus::Malformed for an EC subject key whose parameters do not name a curve.
void KMLYR_CheckECNamedCurve(const JEXASNx509Certificate& certificate);
void KMLYR_CheckECNamedCurve(const CertRecord& certificate);

}  // namespace jex
