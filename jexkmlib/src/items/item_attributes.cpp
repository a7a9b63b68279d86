// Certificates, keys and CRLs as arrays of numbered elements. These functions write no trace records.

#include "asn1/parameters.h"
#include "asn1/pkcs8.h"
#include "asn1/utility.h"
#include "base/scope_exit.h"
#include "jexkm/elements.h"
#include "jexlyr/crypto/elements.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "runtime/memory.h"

namespace jex {
namespace {

using namespace JEXASNUtility;

// Copies the elements into an array that the caller has to release with JEXKM_FreeItemAttributes.
// The two outputs are written last, so a copy that fails midway leaves them as they were.
void handOut(const ElementList& elements, JEXKM_ItemAttribute** attributes, uint32_t* count) {
  const auto size = static_cast<uint32_t>(elements.size());
  JEXKM_ItemAttribute* array = newCallerArray<JEXKM_ItemAttribute>(size).release();
  // Releases all `size` entries, also those the loop has not reached yet, so a new array has to
  // start with empty entries.
  ScopeExit release([&] { JEXKM_FreeItemAttributes(array, size); });
  for (uint32_t i = 0; i < size; ++i) {
    array[i].id = elements[i].id;
    handOutBytes(elements[i].data, &array[i].data, &array[i].length);
  }
  // Ownership passes to the caller here; nothing after this line can throw.
  release.dismiss();
  *attributes = array;
  *count = size;
}

// Tries the known structures in turn, and the first that reads successfully decides which elements
// are made. Bytes that fit none of them give an empty list, and the call still answers JEXKM_OK
// with a count of 0.
int KMLYR_ExtractAttributesFromEncoding(ByteView der, JEXKM_ItemAttribute** attributes, uint32_t* count) {
  clearOutputs(attributes, count);
  const auto readsAs = [&](JEXASNObject& object) { return object.read_all(der) == AsnStatus::Ok; };
  ElementList elements;
  if (JEXASNx509Certificate certificate; readsAs(certificate)) {
    getCertData(certificate, elements);
  } else if (JEXASNSubjectPublicKeyInfo publicKey; readsAs(publicKey)) {
    getSpkiData(publicKey, elements);
  } else if (JEXASNRSAPublicKey rsaKey; readsAs(rsaKey)) {
    // The key is not taken apart: the one element holds the input bytes as they came.
    addCertElem(elements, JEXKM_ELEMENT_RSA_PUBLIC_KEY, der);
  } else if (JEXASNCertificateList crl; readsAs(crl)) {
    getData(crl, elements);
  }
  handOut(elements, attributes, count);
  return JEXKM_OK;
}

int KMLYR_ExtractCertItemAttributes(const OpenDatabase& db, const char* label,
                                    JEXKM_ItemAttribute** attributes, uint32_t* count) {
  clearOutputs(attributes, count);
  const auto item = KMLYR_FindItemByLabel(db.store(), label, {ItemKind::KeyCert, ItemKind::Cert});
  if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;
  const auto certificate = decode<JEXASNx509Certificate>(item->certificate()->der());
  // Such a certificate is only the wrapping of a stored secret key.
  if (getExtension(*certificate.tbsCertificate.extensions, JEXASNOID::VALUE_JEX_EncryptedSymmetricKey)) {
    // Answers the same as for a label that does not exist, so the caller cannot tell the two cases
    // apart.
    return JEXKM_ERR_KEY_GET_BY_LABEL;
  }

  ElementList elements;
  // An incomplete reading does not stop the call. The elements found so far are handed out
  // together with JEXKM_ERR_UNKNOWN, so the caller has an array to release in that case too.
  const bool complete = getCertData(certificate, elements);
  handOut(elements, attributes, count);
  return complete ? JEXKM_OK : JEXKM_ERR_UNKNOWN;
}

// Looks for items with a key only; a certificate stored alone is reported as not found. The
// elements of the certificate come first, then the two for the private key.
int KMLYR_ExtractKeyItemAttributes(const OpenDatabase& db, const char* label,
                                   JEXKM_ItemAttribute** attributes, uint32_t* count) {
  clearOutputs(attributes, count);
  const auto item = KMLYR_FindItemByLabel(db.store(), label, {ItemKind::KeyCert});
  if (!item) return JEXKM_ERR_KEY_GET_BY_LABEL;

  ElementList elements;
  const bool complete = getCertData(decode<JEXASNx509Certificate>(item->certificate()->der()), elements);
  JEXASNPrivateKeyInfo key;
  item->getKeyInfo(key);
  // The key goes out unencrypted and in two forms: here the whole PrivateKeyInfo with its
  // algorithm, and below just the key octets from inside it.
  addCertElem(elements, JEXKM_ELEMENT_PRIVATE_KEY_INFO, getDEREncoding(key));
  addCertElem(elements, JEXKM_ELEMENT_PRIVATE_KEY, key.privateKey.get_value());
  handOut(elements, attributes, count);
  return complete ? JEXKM_OK : JEXKM_ERR_UNKNOWN;
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_ExtractAttributesFromEncoding(const unsigned char* der, uint32_t derLen,
                                        JEXKM_ItemAttribute** attributes, uint32_t* count) {
  // Checked before anything else, because the function below writes to both outputs at once.
  if (!der || derLen == 0 || !attributes || !count) return JEXKM_ERR_NULL_PARAMETER;
  return guarded([&] { return KMLYR_ExtractAttributesFromEncoding({der, derLen}, attributes, count); });
}

int JEXKM_ExtractCertItemAttributes(JEXKM_DB_HANDLE handle, const char* label,
                                    JEXKM_ItemAttribute** attributes, uint32_t* count) {
  if (!label || !attributes || !count) return JEXKM_ERR_NULL_PARAMETER;
  return guarded(
      [&] { return KMLYR_ExtractCertItemAttributes(OpenDatabase(handle), label, attributes, count); });
}

int JEXKM_ExtractKeyItemAttributes(JEXKM_DB_HANDLE handle, const char* label,
                                   JEXKM_ItemAttribute** attributes, uint32_t* count) {
  if (!label || !attributes || !count) return JEXKM_ERR_NULL_PARAMETER;
  // The database is opened inside guarded(), so a failure to open it also becomes a return code.
  // The temporary lives until the extraction has returned.
  return guarded(
      [&] { return KMLYR_ExtractKeyItemAttributes(OpenDatabase(handle), label, attributes, count); });
}
