/*
 * Makes certification requests for keys that exist already, found by label in a database or given
 * as a key record. A stored request is signed again, while a certificate serves as the source of
 * subject and public key for a new request. The variants without a code fill in the default one
 * and call their Sig counterparts. Nothing is stored here: the result leaves through a file, a DER
 * block or an output buffer.
 */
#include "issuing/recreated_requests.h"

#include "asn1/utility.h"
#include "issuing/destination.h"
#include "issuing/request_assembly.h"
#include "issuing/signature_codes.h"
#include "jexlyr/crypto/utility.h"
#include "keydb/private_keys.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

// Copies subject and public key from the certificate and signs with `key`. That has to be the
// private half of the certificate's key, or the signature will not verify under the public key in
// the request.
JEXBuffer renewalRequest(const JEXASNx509Certificate& certificate, ByteView attributes, const JEXKRYKey& key,
                         JEXKM_SignatureAlgorithm code, const JEXKRYAlgorithmFactory* factory) {
  const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;
  JEXASNCertificationRequestInfo info;
  KMLYR_BuildCertificationRequestInfo(tbs.subject, tbs.subjectPublicKeyInfo, attributes, info);
  return JEXASNUtility::getDEREncoding(signRequest(info, key, code, factory));
}

/// No key for an item that has neither a certificate's nor a request's.
JEXKRYKey KMLYR_getPrivateKRYKeyFromStoreItem(const JEXStoreItem& item) {
  const JEXTraceScope scope("KMLYR_getPrivateKRYKeyFromStoreItem()");
  // The test comes before getPrivateKey, so an item of another type gives a default-constructed
  // key and not a failed read.
  return item.is<JEXKeyCertItem>() || item.is<JEXKeyCertReqItem>() ? item.getPrivateKey() : JEXKRYKey();
}

/// Empty for an item that has none.
JEXASNx509Certificate KMLYR_getX509CertificateFromStoreItem(const JEXStoreItem& item) {
  const JEXTraceScope scope("KMLYR_getX509CertificateFromStoreItem()");
  JEXASNx509Certificate certificate;
  if (item.parts().certificate) item.getCertificate(certificate);
  return certificate;
}

// Takes the item by value because signing again is a non-const call, and the caller holds a const
// one.
JEXBuffer KMLYR_ReCreateCertReqFromStoreItemSig(const JEXDataStore& store, JEXStoreItem item,
                                                ByteView attributes, JEXKM_SignatureAlgorithm code) {
  const JEXTraceScope scope("KMLYR_ReCreateCertReqFromStoreItemSig()");
  // A stored request keeps its content and only gets a new signature. `attributes` and `code` play
  // no part on this path; they matter for a certificate item only.
  if (item.is<JEXKeyCertReqItem>()) {
    item.signCertificationRequest(store.getAlgorithmFactory());
    return JEXBuffer(item.encoding());
  }
  const JEXASNx509Certificate certificate = KMLYR_getX509CertificateFromStoreItem(item);
  return renewalRequest(certificate, attributes, KMLYR_getPrivateKRYKeyFromStoreItem(item), code,
                        store.getAlgorithmFactory());
}

int KMLYR_ReCreateCertReqSig(JEXKM_DB_HANDLE handle, const char* label, JEXKM_SignatureAlgorithm code,
                             const uint8_t* attributes, size_t attributesLen,
                             const Destination& destination) noexcept {
  return engineEntry("KMLYR_ReCreateCertReqSig()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    // The request is not stored, so the destination must be able to receive it or the work would
    // be lost. Creating a new request is less strict, as the database keeps that one.
    if (textOrEmpty(label).empty() || !destination.canReceive()) return JEXKM_ERR_NULL_PARAMETER;
    if (!attributes && attributesLen != 0) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("keyLabel:", label);
    // Comes before the database is opened, so a failure from there on finds the block cleared
    // already, while the refusals above leave it untouched.
    destination.clearBlock();

    const OpenDatabase db(handle);
    // Only these two kinds can yield a request. A label that belongs to an item of another kind is
    // answered like an unknown one.
    const auto item = KMLYR_FindItemByLabel(db.store(), label, {ItemKind::KeyCert, ItemKind::Request});
    if (!item) return JEXKM_ERR_REQKEYDB_NULL;
    const JEXBuffer request =
        KMLYR_ReCreateCertReqFromStoreItemSig(db.store(), *item, {attributes, attributesLen}, code);
    // A failed write throws, so the DER is not handed out in that case.
    throwIfFailed(destination.writeRequest(request));
    destination.handOut(request);
    return JEXKM_OK;
  });
}

int KMLYR_ReCreateCertReq(JEXKM_DB_HANDLE handle, const char* label,
                          const Destination& destination) noexcept {
  return engineEntry("KMLYR_ReCreateCertReq()", [&] {
    // Null with length 0 passes the attribute check and means no attributes. The default code is
    // read inside engineEntry because this function is noexcept.
    return KMLYR_ReCreateCertReqSig(handle, label, defaultSignatureCode(), nullptr, 0, destination);
  });
}

}  // namespace

int KMLYR_ReCreateCertReqFromKeyRecordSig(const JEXASNKeyRecord& record, const char* password,
                                          JEXKM_SignatureAlgorithm code, JEXBuffer& out) noexcept {
  return engineEntry("KMLYR_ReCreateCertReqFromKeyRecordSig()", [&] {
    // There is no database here to supply a factory, so the shared one is used. The local holds it
    // until the end, since only its raw pointer is passed on below.
    const SharedFactory factory = requireFactory();
    // Must come before the dereference below, which needs the encrypted key to be present.
    if (!KMLYR_IsEncryptedPrivateKeyInfoPresent(record)) return JEXKM_ERR_KEYDB_PRIVATE_KEY_NULL;
    JEXASNPrivateKeyInfo key;
    KMLYR_GetPrivateKeyInfo(*record.getEncryptedPrivateKeyInfo(),
                            JEXKRYUtility::getPasswordAsBuffer(password), key);
    // The only assignment to `out`, made after all steps that can fail. On an error the caller's
    // buffer keeps its earlier content. The empty braces mean no attributes.
    out = renewalRequest(record.getCertificate(), {}, JEXKRYUtility::convertPrivateKey(key), code,
                         factory.get());
    return JEXKM_OK;
  });
}

int KMLYR_ReCreateCertReqFromKeyRecord(const JEXASNKeyRecord& record, const char* password,
                                       JEXBuffer& out) noexcept {
  return engineEntry("KMLYR_ReCreateCertReqFromKeyRecord()", [&] {
    return KMLYR_ReCreateCertReqFromKeyRecordSig(record, password, defaultSignatureCode(), out);
  });
}

}  // namespace jex

using namespace jex;

int JEXKM_ReCreateCertReq(JEXKM_DB_HANDLE handle, const char* label, const char* file, uint8_t** der,
                          uint32_t* derLen) {
  return exportEntry("JEXKM_ReCreateCertReq", handle, [&] {
    return KMLYR_ReCreateCertReq(handle, label, {.file = file, .der = der, .derLen = derLen});
  });
}

int JEXKM_ReCreateCertReqSig(JEXKM_DB_HANDLE handle, const char* label, JEXKM_SignatureAlgorithm code,
                             const char* file, uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_ReCreateCertReqSig", handle, [&] {
    return KMLYR_ReCreateCertReqSig(handle, label, code, nullptr, 0,
                                    {.file = file, .der = der, .derLen = derLen});
  });
}

int JEXKM_ReCreateCertReqSigExt(JEXKM_DB_HANDLE handle, const char* label, JEXKM_SignatureAlgorithm code,
                                const uint8_t* attributes, uint32_t attributesLen, const char* file,
                                uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_ReCreateCertReqSigExt", handle, [&] {
    // `attributes` must already be the DER of a SET OF Attribute. It is used for a certificate
    // item and has no effect on a stored request.
    return KMLYR_ReCreateCertReqSig(handle, label, code, attributes, attributesLen,
                                    {.file = file, .der = der, .derLen = derLen});
  });
}

int JEXKM_ReCreateCertReqWithExtensions(JEXKM_DB_HANDLE handle, const char* label,
                                        JEXKM_SignatureAlgorithm code,
                                        const JEXKM_CertExtensionsItem* extensions, uint8_t** der,
                                        uint32_t* derLen) {
  return exportEntry("JEXKM_ReCreateCertReqWithExtensions", handle, [&] {
    // Must live until the call below returns, because only its pointer and size are passed. Null
    // extensions give size 0 and so a request without attributes.
    const JEXBuffer attributes = attributesAskingFor(extensions);
    return KMLYR_ReCreateCertReqSig(handle, label, code, attributes.data(), attributes.size(),
                                    {.der = der, .derLen = derLen});
  });
}
