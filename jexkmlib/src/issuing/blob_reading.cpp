// Reading the secrets and domain parameters that blob_storing.cpp keeps in placeholder certificates.

#include "issuing/blob_reading.h"

#include "jexkm/issuing.h"
#include "jexlyr/store/extension_blob.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "runtime/memory.h"

namespace jex {
namespace {

int getExtensionBlob(const JEXDataStore& store, const char* label, const Oid& id, JEXBuffer& blob) {
  const JEXTraceScope scope("getExtensionBlob()");
  try {
    auto found = JEXKRYUtility::getExtensionBlob(store, itemLabel(label), id);
    if (!found) return JEXKM_ERR_KEY_GET_BY_LABEL;
    blob = std::move(*found);
    return JEXKM_OK;
  } catch (const JEXException&) {
    return codeOfCurrentException();
  }
}

int readParameters(const JEXDataStore& store, const char* label, const Oid& id, JEXASNObject& parameters) {
  JEXBuffer der;
  if (const int code = getExtensionBlob(store, label, id, der); code != JEXKM_OK) return code;
  return parameters.read_all(der) == AsnStatus::Ok ? JEXKM_OK : JEXKM_ERR_KEY_GET_BY_LABEL;
}

int KMLYR_ExtractExtensionBlob(JEXKM_DB_HANDLE handle, const char* label, const Oid& id, uint8_t** data,
                               uint32_t* length) noexcept {
  return engineEntry("KMLYR_ExtractExtensionBlob()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (!label || !data || !length) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    JEXBuffer blob;
    throwIfFailed(getExtensionBlob(db.store(), label, id, blob));
    clearOutputs(data);
    handOutBytes(blob, data, length);
    return JEXKM_OK;
  });
}

}  // namespace

int KMLYR_GetDSAParms(const JEXDataStore& store, const char* label, JEXASNDssParms& parameters) {
  const JEXTraceScope scope("KMLYR_GetDSAParms()");
  return readParameters(store, label, JEXASNOID::VALUE_JEX_DSAParms, parameters);
}

int KMLYR_GetDiffieHellmanParms(const JEXDataStore& store, const char* label, JEXASNDHParms& parameters) {
  const JEXTraceScope scope("KMLYR_GetDiffieHellmanParms()");
  return readParameters(store, label, JEXASNOID::VALUE_JEX_DiffieHellmanParms, parameters);
}

}  // namespace jex

using namespace jex;

int JEXKM_ExtractSecretKey(JEXKM_DB_HANDLE handle, const char* label, uint8_t** data, uint32_t* length) {
  return exportEntry("JEXKM_ExtractSecretKey", handle, [&] {
    return KMLYR_ExtractExtensionBlob(handle, label, JEXASNOID::VALUE_JEX_EncryptedSymmetricKey, data,
                                      length);
  });
}

int JEXKM_ExtractDSAParameters(JEXKM_DB_HANDLE handle, const char* label, uint8_t** data, uint32_t* length) {
  return exportEntry("JEXKM_ExtractDSAParameters", handle, [&] {
    return KMLYR_ExtractExtensionBlob(handle, label, JEXASNOID::VALUE_JEX_DSAParms, data, length);
  });
}

int JEXKM_ExtractDHParameters(JEXKM_DB_HANDLE handle, const char* label, uint8_t** data, uint32_t* length) {
  return exportEntry("JEXKM_ExtractDHParameters", handle, [&] {
    return KMLYR_ExtractExtensionBlob(handle, label, JEXASNOID::VALUE_JEX_DiffieHellmanParms, data, length);
  });
}
