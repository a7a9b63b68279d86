// Issuing a certificate with a stored key, for a request or for a name and a public key.

#include "asn1/utility.h"
#include "issuing/ca_choice.h"
#include "issuing/certificate_assembly.h"
#include "issuing/destination.h"
#include "issuing/extensions_item.h"
#include "issuing/key_identifiers.h"
#include "issuing/request_assembly.h"
#include "issuing/signature_codes.h"
#include "records/name_text.h"
#include "runtime/frame.h"
#include "validation/validate.h"

namespace jex {
namespace {

/// What the caller of any form decides.
struct Terms {
  const char* caLabel;
  uint32_t version;
  int days;
  JEXKM_SignatureAlgorithm code = JEXKM_SIG_BY_KEY;
  ByteView extensions = {};
};

struct FromRequest {
  ByteView request;
  const char* serial;
  bool useRequestExtensions = false;
};

struct FromSubjectInfo {
  const JEXKM_DNItem* subject;
  ByteView publicKey;
  ByteView serial;
};

/// What is to be certified.
struct Draft {
  uint32_t version = 0;
  JEXASNInteger serial;
  JEXASNx500Name subject;
  JEXASNSubjectPublicKeyInfo publicKey;
  JEXASNx509Extensions extensions;
};

struct Authority {
  JEXASNx509Certificate certificate;
  JEXKRYKey key;
};

Authority validatedAuthority(const OpenDatabase& db, const char* label) {
  const auto item = chooseCa(db, label);
  if (!item) throw JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL;
  KMLYR_ValidateCert(db, item->certificate());
  return {decode<JEXASNx509Certificate>(item->encoding()), item->getPrivateKey()};
}

void readCertificate(const FromRequest& input, Draft& draft) {
  const auto certificate = decode<JEXASNx509Certificate>(input.request);
  const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;
  draft.version = static_cast<uint32_t>(tbs.version.get_value());
  draft.subject = tbs.subject;
  draft.publicKey = tbs.subjectPublicKeyInfo;
  if (input.useRequestExtensions) draft.extensions = *tbs.extensions;
}

void readRequest(const FromRequest& input, const JEXKRYAlgorithmFactory* factory, Draft& draft) {
  JEXASNCertificationRequest request;
  const AsnStatus status = request.read_all(input.request);
  if (status == AsnStatus::UnexpectedTag) return readCertificate(input, draft);
  check(status);
  if (!isRequestAcceptable(request, factory)) throw JEXKM_ERR_VALIDATION_KEY_SIGNATURE;

  const JEXASNCertificationRequestInfo& info = request.certificationRequestInfo;
  draft.subject = info.subject;
  draft.publicKey = info.subjectPKInfo;
  if (input.useRequestExtensions) JEXASNUtility::extensionsFromAttributes(*info.attributes, draft.extensions);
}

/// Where they collide with the request's, the caller's win.
void addCallerExtensions(ByteView der, JEXASNx509Extensions& extensions) {
  // With none to merge with, reading them in place saves a reading and a copy of each.
  if (extensions.size() == 0) return KMLYR_SetDEREncoding(der, extensions);
  JEXASNUtility::mergeExtensions(decode<JEXASNx509Extensions>(der), extensions);
}

int checkTermsAndClear(const Terms& terms, const Destination& destination) {
  if (!destination.canReceive()) return JEXKM_ERR_NULL_PARAMETER;
  if (terms.version > JEXKM_CERT_V3) return JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION;
  destination.clearBlock();
  return JEXKM_OK;
}

int issue(const OpenDatabase& db, const Authority& ca, Draft& draft, const Terms& terms,
          const Destination& destination) {
  const JEXASNTBSCertificate& issuer = ca.certificate.tbsCertificate;
  const JEXASNAlgorithmID algorithm = signatureAlgorithmOf(terms.code, ca.key, issuer.subjectPublicKeyInfo);
  if (!terms.extensions.empty()) addCallerExtensions(terms.extensions, draft.extensions);
  setAkid(ca.certificate, draft.extensions);
  setSkid(draft.publicKey, draft.extensions, false);

  const JEXBuffer der = JEXASNUtility::getDEREncoding(
      KMLYR_MakeCertificate({.version = draft.version,
                             .serial = draft.serial,
                             .issuer = issuer.subject,
                             .subject = draft.subject,
                             .days = terms.days,
                             .publicKey = draft.publicKey,
                             .extensions = JEXASNUtility::getDEREncoding(draft.extensions)},
                            ca.key, algorithm, db.store().getAlgorithmFactory()));
  const int written = destination.writeCertificate(der);
  destination.handOut(der);
  return written;
}

int KMLYR_IssueCertSigExt(JEXKM_DB_HANDLE handle, const FromRequest& input, const Terms& terms,
                          const Destination& destination) noexcept {
  return engineEntry("KMLYR_IssueCertSigExt()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (input.request.empty()) return JEXKM_ERR_NULL_PARAMETER;
    throwIfFailed(checkTermsAndClear(terms, destination));

    const OpenDatabase db(handle);
    Draft draft;
    draft.version = terms.version;
    KMLYR_SetSerialNumber(draft.serial, textOrEmpty(input.serial));
    readRequest(input, db.store().getAlgorithmFactory(), draft);
    return issue(db, validatedAuthority(db, terms.caLabel), draft, terms, destination);
  });
}

int KMLYR_IssueCertWithSubjectInfoSig(JEXKM_DB_HANDLE handle, const FromSubjectInfo& input,
                                      const Terms& terms, const Destination& destination) noexcept {
  return engineEntry("KMLYR_IssueCertWithSubjectInfoSig()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!input.subject || input.publicKey.empty()) return JEXKM_ERR_NULL_PARAMETER;
    throwIfFailed(checkTermsAndClear(terms, destination));

    const OpenDatabase db(handle);
    const Authority ca = validatedAuthority(db, terms.caLabel);
    Draft draft;
    draft.version = terms.version;
    KMLYR_BuildName(input.subject, draft.subject);
    KMLYR_SetDEREncoding(input.publicKey, draft.publicKey);
    if (input.serial.empty()) {
      KMLYR_MakeRandSerial(draft.serial);
    } else {
      draft.serial.set_unsigned(input.serial);
    }
    return issue(db, ca, draft, terms, destination);
  });
}

int KMLYR_IssueCert(JEXKM_DB_HANDLE handle, const FromRequest& input, Terms terms,
                    const Destination& destination) noexcept {
  return engineEntry("KMLYR_IssueCert()", [&] {
    terms.code = defaultSignatureCode();
    return KMLYR_IssueCertSigExt(handle, input, terms, destination);
  });
}

int KMLYR_IssueCertWithExtensions(JEXKM_DB_HANDLE handle, const FromRequest& input, Terms terms,
                                  const JEXKM_CertExtensionsItem* extensions,
                                  const Destination& destination) noexcept {
  return engineEntry("KMLYR_IssueCertWithExtensions()", [&] {
    const JEXBuffer der = encodeExtensions(extensions);
    terms.extensions = der;
    return KMLYR_IssueCertSigExt(handle, input, terms, destination);
  });
}

int KMLYR_IssueCertWithSubjectInfo(JEXKM_DB_HANDLE handle, const FromSubjectInfo& input, Terms terms,
                                   const Destination& destination) noexcept {
  return engineEntry("KMLYR_IssueCertWithSubjectInfo()", [&] {
    terms.code = defaultSignatureCode();
    return KMLYR_IssueCertWithSubjectInfoSig(handle, input, terms, destination);
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_IssueCert(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen, const char* caLabel,
                    uint32_t version, const char* serial, int days, const char* file, bool armour,
                    uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_IssueCert", handle, [&] {
    return KMLYR_IssueCert(handle, {bytesOrEmpty(request, requestLen), serial}, {caLabel, version, days},
                           {file, armour, der, derLen});
  });
}

int JEXKM_IssueCertSig(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen,
                       const char* caLabel, uint32_t version, const char* serial, int days,
                       JEXKM_SignatureAlgorithm code, const char* file, bool armour, uint8_t** der,
                       uint32_t* derLen) {
  return exportEntry("JEXKM_IssueCertSig", handle, [&] {
    return KMLYR_IssueCertSigExt(handle, {bytesOrEmpty(request, requestLen), serial},
                                 {caLabel, version, days, code}, {file, armour, der, derLen});
  });
}

int JEXKM_IssueCertSigExt(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen,
                          const char* caLabel, uint32_t version, const char* serial, int days,
                          JEXKM_SignatureAlgorithm code, const uint8_t* extensions, uint32_t extensionsLen,
                          bool useRequestExtensions, const char* file, bool armour, uint8_t** der,
                          uint32_t* derLen) {
  return exportEntry("JEXKM_IssueCertSigExt", handle, [&] {
    return KMLYR_IssueCertSigExt(handle, {bytesOrEmpty(request, requestLen), serial, useRequestExtensions},
                                 {caLabel, version, days, code, bytesOrEmpty(extensions, extensionsLen)},
                                 {file, armour, der, derLen});
  });
}

int JEXKM_IssueCertWithExtensions(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen,
                                  const char* caLabel, uint32_t version, const char* serial, int days,
                                  JEXKM_SignatureAlgorithm code, const JEXKM_CertExtensionsItem* extensions,
                                  bool useRequestExtensions, uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_IssueCertWithExtensions", handle, [&] {
    return KMLYR_IssueCertWithExtensions(
        handle, {bytesOrEmpty(request, requestLen), serial, useRequestExtensions},
        {caLabel, version, days, code}, extensions, {.der = der, .derLen = derLen});
  });
}

int JEXKM_IssueCertWithSubjectInfo(JEXKM_DB_HANDLE handle, const JEXKM_DNItem* subject,
                                   const uint8_t* publicKey, uint32_t publicKeyLen, const char* caLabel,
                                   uint32_t version, const uint8_t* serial, uint32_t serialLen, int days,
                                   const char* file, bool armour, uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_IssueCertWithSubjectInfo", handle, [&] {
    return KMLYR_IssueCertWithSubjectInfo(
        handle, {subject, bytesOrEmpty(publicKey, publicKeyLen), bytesOrEmpty(serial, serialLen)},
        {caLabel, version, days}, {file, armour, der, derLen});
  });
}

int JEXKM_IssueCertWithSubjectInfoSig(JEXKM_DB_HANDLE handle, const JEXKM_DNItem* subject,
                                      const uint8_t* publicKey, uint32_t publicKeyLen, const char* caLabel,
                                      uint32_t version, const uint8_t* serial, uint32_t serialLen, int days,
                                      JEXKM_SignatureAlgorithm code, const char* file, bool armour,
                                      uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_IssueCertWithSubjectInfoSig", handle, [&] {
    return KMLYR_IssueCertWithSubjectInfoSig(
        handle, {subject, bytesOrEmpty(publicKey, publicKeyLen), bytesOrEmpty(serial, serialLen)},
        {caLabel, version, days, code}, {file, armour, der, derLen});
  });
}
