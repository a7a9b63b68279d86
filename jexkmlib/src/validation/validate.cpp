// Validating one certificate, stored or handed over with its chain, and checking a key pair.
#include "validation/validate.h"

#include "asn1/name.h"
#include "asn1/utility.h"
#include "asn1/x509.h"
#include "base/byte_cursor.h"
#include "jexkm/validation.h"
#include "jexlyr/crypto/utility.h"
#include "records/ec_named_curve.h"
#include "registry/labels.h"
#include "registry/ozmval.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

/// Such a certificate has no signature: anyone can write one, under any issuer's name.
bool isUnsigned(const CertRecord& certificate) {
  JEXASNCBuffer algorithm = JEXASNCBuffer(certificate.signatureAlgorithm()).enter();
  return JEXASNOID::VALUE_DiffieHellman.matches(algorithm.take_contents(AsnTag::ObjectId));
}

[[noreturn]] void refuseUnsigned(const OpenDatabase& db, const CertRecord& certificate) {
  db.entry().lastValidationResult = static_cast<int32_t>(ValidationStatus::BadSignature);
  throw JEXVALException(ValidationStatus::BadSignature, JEXUtility::subjectText(certificate));
}

/// The last message that a validator left, or else the subject.
JEXString refusalMessage(JEXVALManager& manager, const CertRecord& certificate) {
  JEXString message;
  for (const JEXValidator& validator : manager.getValidators()) {
    if (!validator.getMethod().message.empty()) message = validator.getMethod().message;
  }
  return message.empty() ? JEXUtility::subjectText(certificate) : message;
}

/// Issuer and serial number only find it: anyone can copy them into a certificate of their own.
bool isStored(const JEXDataStore& store, const CertRecord& certificate) {
  const ItemQuery query = ItemQuery::byIssuerAndSerial(certificate.issuer(), certificate.serialNumber());
  for (const ItemKind kind : {ItemKind::Cert, ItemKind::KeyCert}) {
    for (const JEXStoreItem& item : store.getItems(kind, query)) {
      if (sameBytes(item.certificate()->der(), certificate.der())) return true;
    }
  }
  return false;
}

/// The certificates of a chain buffer; none when the records do not fill it exactly.
std::vector<ByteView> splitChain(ByteView chain) {
  constexpr size_t kLengthSize = 3;
  std::vector<ByteView> certificates;
  ByteCursor records(chain);
  while (!records.empty()) {
    const auto length = records.takeNumber(kLengthSize);
    const auto certificate = length ? records.take(*length) : std::nullopt;
    if (!certificate) return {};
    certificates.push_back(*certificate);
  }
  return certificates;
}

CertRef readChainLink(ByteView der) {
  CertRef certificate = decodeCertRecord(der);
  KMLYR_CheckECNamedCurve(*certificate);
  return certificate;
}

int KMLYR_ValidateCert(JEXKM_DB_HANDLE handle, const char* label, bool* validity) {
  return engineEntry("KMLYR_ValidateCert(JEXKM_DB_HANDLE)", [&]() -> int {
    if (handle == 0 || !label || !validity) return JEXKM_ERR_INVALID_DB_HANDLE;
    *validity = false;

    const OpenDatabase db(handle);
    const auto item = KMLYR_FindItemByLabel(db.store(), label, {ItemKind::KeyCert, ItemKind::Cert});
    if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
    if (item->is<JEXKeyCertItem>())
      throwIfFailed(KMLYR_ValidateKeyPair(db.store(), *item->certificate(), *item));
    KMLYR_ValidateCert(db, item->certificate());
    *validity = true;
    return JEXKM_OK;
  });
}

int KMLYR_ValidateCertChain(JEXKM_DB_HANDLE handle, const uint8_t* chain, uint32_t length, bool* validity) {
  return engineEntry("KMLYR_ValidateCertChain()", [&]() -> int {
    if (!validity) return JEXKM_ERR_NULL_PARAMETER;
    *validity = false;
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!chain || length == 0) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    requireFactory();
    const std::vector<ByteView> links = splitChain({chain, length});
    if (links.empty()) return JEXKM_ERR_NULL_PARAMETER;

    std::vector<CertRef> intermediates;
    for (const ByteView link : std::span(links).subspan(1)) intermediates.push_back(readChainLink(link));
    const CertRef endEntity = readChainLink(links.front());

    // Nobody vouches for these two kinds but the database.
    if (isUnsigned(*endEntity) && !isStored(db.store(), *endEntity)) refuseUnsigned(db, *endEntity);
    KMLYR_ValidateCert(db, endEntity, intermediates);
    if (endEntity->isSelfSigned(db.store().getAlgorithmFactory()) && !isStored(db.store(), *endEntity)) {
      return JEXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED;
    }
    *validity = true;
    return JEXKM_OK;
  });
}

}  // namespace

CertRef decodeCertRecord(ByteView der) {
  JEXASNx509Certificate certificate;
  KMLYR_SetDEREncoding(der, certificate);
  return CertRecord::fromDer(der);
}

void KMLYR_ValidateCert(const OpenDatabase& db, const CertRef& certificate, std::span<const CertRef> extras) {
  const JEXTraceScope scope("KMLYR_ValidateCert(JEXKM_DBEntry)");
  if (isUnsigned(*certificate)) {
    if (certificate->publicKey().getAlgorithm() != JEXKRYKey::Algorithm::DH) refuseUnsigned(db, *certificate);
    return;
  }

  std::unique_ptr<JEXVALManager> oneOff;
  JEXVALManager* manager = KMLYR_GetValMgr(db.entry());
  if (!manager) {
    const bool selfIssued = sameBytes(certificate->subject(), certificate->issuer());
    oneOff = KMLYR_MakeJEXVALManager(selfIssued ? DB_List::Item() : db.item());
    if (!oneOff) throw int{JEXKM_ERR_NOT_INITIALIZED};
    manager = oneOff.get();
  }

  KMLYR_CheckECNamedCurve(*certificate);
  const ValidationStatus status = manager->validate(certificate, extras);
  db.entry().lastValidationResult = static_cast<int32_t>(status);
  if (status != ValidationStatus::Valid)
    throw JEXVALException(status, refusalMessage(*manager, *certificate));
}

int KMLYR_ValidateKeyPair(const JEXDataStore& store, const CertRecord& certificate, const JEXStoreItem& key) {
  const JEXTraceScope scope("KMLYR_ValidateKeyPair()");
  // Not the record's own public key, which would stay loaded for as long as the database is open.
  const JEXKRYKeyPair pair(JEXKRYKey::fromPublicKeyInfo(certificate.subjectPublicKeyInfo()),
                           key.getPrivateKey());
  if (JEXKRYUtility::checkKeyPair(pair, store.getAlgorithmFactory())) return JEXKM_OK;
  traceDetail("checkKeyPair failed:", JEXUtility::subjectText(certificate));
  return JEXKM_ERR_VALIDATION_KEY_PAIR;
}

}  // namespace jex

using namespace jex;

int JEXKM_ValidateCert(JEXKM_DB_HANDLE keyDbHandle, const char* label, bool* validity) {
  return exportEntry("JEXKM_ValidateCert", keyDbHandle, [&] {
    return traceOutcome(KMLYR_ValidateCert(keyDbHandle, label, validity), "validity", validity);
  });
}

int JEXKM_ValidateCertChain(JEXKM_DB_HANDLE keyDbHandle, const unsigned char* chain, uint32_t length,
                            bool* validity) {
  return exportEntry("JEXKM_ValidateCertChain", keyDbHandle, [&] {
    return traceOutcome(KMLYR_ValidateCertChain(keyDbHandle, chain, length, validity), "validity", validity);
  });
}
