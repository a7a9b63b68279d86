// A new key with its certification request, stored together until the certificate is received.

#include "issuing/destination.h"
#include "issuing/key_pairs.h"
#include "issuing/request_assembly.h"
#include "issuing/signature_codes.h"
#include "records/name_text.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/debug_log.h"
#include "runtime/frame.h"

namespace jex {
namespace {

// What a caller asks for, as borrowed pointers: the memory behind them must stay valid until the
// request is made. The exports fill it by position, so the order of the fields matters to them.
struct RequestOrder {
  const char* label;
  uint32_t keySize;
  const JEXKM_DNItem* subject;
  // Stays in force only where the order goes straight to KMLYR_CreateNewCertReqSigExt without a
  // code; KMLYR_CreateNewCertReq overwrites it with the default code.
  JEXKM_SignatureAlgorithm code = JEXKM_SIG_BY_KEY;
  const uint8_t* attributes = nullptr;
  size_t attributesLen = 0;
};

/// The item, not yet stored.
JEXKeyCertReqItem makeRequest(const JEXDataStore& store, const RequestOrder& order) {
  // A key size of 0 is passed on and becomes the default of the code's kind.
  const JEXKRYKeyPair pair = makeKeyPairFor(store, order.code, order.keySize);
  JEXASNx500Name name;
  KMLYR_BuildName(order.subject, name);
  JEXASNCertificationRequestInfo info;
  // The same code shapes the public key here and picks the signature algorithm below, so that a
  // PSS-only key is described as one and signed as one.
  KMLYR_BuildCertificationRequestInfo(name, publicKeyInfoOf(pair, order.code),
                                      {order.attributes, order.attributesLen}, info);

  const JEXKRYAlgorithmFactory* factory = store.getAlgorithmFactory();
  const JEXASNCertificationRequest request = signRequest(info, pair.getPrivateKey(), order.code, factory);
  // Checks the finished request before anything is written or stored, so a key whose request fails
  // the check is dropped together with it.
  if (!isRequestAcceptable(request, factory)) throw JEXKM_ERR_VALIDATION_KEY_SIGNATURE;
  return {JEXKeyItem(pair.getPrivateKey(), itemLabel(order.label)), request};
}

// Checks the arguments, makes the item, writes the file and only then inserts into the store. A
// file that cannot be written therefore leaves no new key in the database. The function is
// noexcept, so an exception that got past engineEntry would end the program.
int KMLYR_CreateNewCertReqSigExt(JEXKM_DB_HANDLE handle, const RequestOrder& order,
                                 const Destination& destination) noexcept {
  return engineEntry("KMLYR_CreateNewCertReqSigExt()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (textOrEmpty(order.label).empty() || !order.subject || destination.lacksLength())
      return JEXKM_ERR_NULL_PARAMETER;
    // Null with length 0 is valid and means a request without attributes; null with any other
    // length is a contradiction.
    if (!order.attributes && order.attributesLen != 0) return JEXKM_ERR_NULL_PARAMETER;
    traceDetail("keyLabel:", order.label);
    destination.clearBlock();

    // Has to outlive all uses of db.store() below, including the one in the inner lambda.
    const OpenDatabase db(handle);
    // The store would refuse such a label only after the file is written.
    if (!isUtf8(order.label)) return JEXKM_ERR_PARAMETER;
    // Done before the key is generated, since generation is slow and a label in use would
    // otherwise show up only at the insertion, after the file is written.
    requireUnusedLabel(db.store(), order.label);
    const JEXKeyCertReqItem item = makeRequest(db.store(), order);

    if (destination.file) debugLog("KMLYR_CreateNewCertReqSigExt 200");
    throwIfFailed(destination.writeRequest(item.encoding()));
    // The insertion runs inside this callback, which reports JEXKM_OK only if the store took the
    // item. Its result decides what the whole call returns.
    return destination.handOutIfKept(item.encoding(), [&] {
      if (!db.store().insertItem(item)) return JEXKM_ERR_DATABASE;
      if (destination.der) debugLog("KMLYR_CreateNewCertReqSigExt 300");
      return JEXKM_OK;
    });
  });
}

// Takes the order by value because it replaces the code in its own copy.
int KMLYR_CreateNewCertReq(JEXKM_DB_HANDLE handle, RequestOrder order,
                           const Destination& destination) noexcept {
  return engineEntry("KMLYR_CreateNewCertReq()", [&] {
    order.code = defaultSignatureCode();
    return KMLYR_CreateNewCertReqSigExt(handle, order, destination);
  });
}

int KMLYR_CreateNewCertReqWithExtensions(JEXKM_DB_HANDLE handle, RequestOrder order,
                                         const JEXKM_CertExtensionsItem* extensions,
                                         const Destination& destination) noexcept {
  return engineEntry("KMLYR_CreateNewCertReqWithExtensions()", [&] {
    // The order keeps only a raw pointer into this buffer, so the buffer must live until the
    // nested call returns. For null or empty extensions its size is 0, which the length check
    // there accepts.
    const JEXBuffer attributes = attributesAskingFor(extensions);
    order.attributes = attributes.data();
    order.attributesLen = attributes.size();
    return KMLYR_CreateNewCertReqSigExt(handle, order, destination);
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_CreateNewCertReq(JEXKM_DB_HANDLE handle, const char* label, uint32_t keySize,
                           const JEXKM_DNItem* subject, const char* file, uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_CreateNewCertReq", handle, [&] {
    return KMLYR_CreateNewCertReq(handle, {label, keySize, subject},
                                  {.file = file, .der = der, .derLen = derLen});
  });
}

int JEXKM_CreateNewCertReqSigExt(JEXKM_DB_HANDLE handle, const char* label, uint32_t keySize,
                                 const JEXKM_DNItem* subject, JEXKM_SignatureAlgorithm code,
                                 const uint8_t* attributes, uint32_t attributesLen, const char* file,
                                 uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_CreateNewCertReqSigExt", handle, [&] {
    // The 32-bit length widens to size_t here, so no value is cut off.
    return KMLYR_CreateNewCertReqSigExt(handle, {label, keySize, subject, code, attributes, attributesLen},
                                        {.file = file, .der = der, .derLen = derLen});
  });
}

int JEXKM_CreateNewCertReqWithExtensions(JEXKM_DB_HANDLE handle, const char* label, uint32_t keySize,
                                         const JEXKM_DNItem* subject, JEXKM_SignatureAlgorithm code,
                                         const JEXKM_CertExtensionsItem* extensions, uint8_t** der,
                                         uint32_t* derLen) {
  return exportEntry("JEXKM_CreateNewCertReqWithExtensions", handle, [&] {
    // Names no file, so the DER goes out through `der` and `derLen`, besides being stored with the
    // key.
    return KMLYR_CreateNewCertReqWithExtensions(handle, {label, keySize, subject, code}, extensions,
                                                {.der = der, .derLen = derLen});
  });
}
