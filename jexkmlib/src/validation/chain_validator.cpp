// Chain validators. One is no object of its own: its handle names a database, and it is whatever set-up that
// database has.
#include "jexkm/validation.h"
#include "records/jexkmdat.h"
#include "registry/ozmval.h"
#include "runtime/frame.h"
#include "validation/validate.h"

namespace jex {
namespace {

int createValidator(JEXKM_DB_HANDLE handle, int methodFlags, JEXKM_CERTVAL_HANDLE* validator) {
  if (!validator) return JEXKM_ERR_NULL_PARAMETER;
  *validator = nullptr;

  const OpenDatabase db(handle);
  const JEXKRYAlgorithmFactory* factory = db.store().getAlgorithmFactory();
  if (!factory) return JEXKM_ERR_NOT_INITIALIZED;
  db.entry().set_ozmVALMgr(std::make_unique<OZMVALManager>(db.store(), methodFlags, false, *factory));
  *validator = db.entry().valHandle();
  traceValue("certVALHandle", *validator);
  return JEXKM_OK;
}

int validateList(JEXKM_CERTVAL_HANDLE validator, const JEXKM_CertItemList* chain, bool* validity) {
  if (!chain || !validator || !validity) return JEXKM_ERR_NULL_PARAMETER;
  const OpenDatabase db = OpenDatabase::ofValidator(validator);
  if (!db.entry().ozmVALMgr) return JEXKM_ERR_NULL_PARAMETER;
  *validity = false;

  std::vector<CertRef> certificates;
  for (const JEXKM_CertItemList* node = chain; node; node = node->next) {
    if (!node->item || (!node->item->der && node->item->derLen != 0)) return JEXKM_ERR_NULL_PARAMETER;
    certificates.push_back(decodeCertRecord({node->item->der, node->item->derLen}));
  }
  std::reverse(certificates.begin(), certificates.end());

  // A duplicate, so that the messages of the database's own latest validation stay.
  JEXVALManager manager = db.entry().ozmVALMgr->valManager().duplicate();
  // The default set-up names no trust source, which would let any stranger's self-signed certificate pass.
  for (JEXValidator& each : manager.getValidators()) {
    JEXVALMethod::Sources& sources = each.getMethod().sources;
    if (sources.trust.empty()) sources.trust = sources.certificates;
  }
  const ValidationStatus status = manager.validate(certificates.front(), std::span(certificates).subspan(1));
  if (status != ValidationStatus::Valid) throw JEXVALException(status);
  *validity = true;
  return JEXKM_OK;
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_CreateCertChainValidator(JEXKM_DB_HANDLE kdbHandle, int methodFlags,
                                   JEXKM_CERTVAL_HANDLE* certValHandle) {
  return exportEntry("JEXKM_CreateCertChainValidator", [&] {
    traceValue("kdbHandle", kdbHandle);
    return tracingThrown([&] { return createValidator(kdbHandle, methodFlags, certValHandle); });
  });
}

void JEXKM_FreeCertChainValidator(JEXKM_CERTVAL_HANDLE* certValHandle) {
  exportEntry("JEXKM_FreeCertChainValidator", [&] {
    if (!certValHandle || !*certValHandle) return JEXKM_OK;
    traceValue("certValHandle", *certValHandle);
    OpenDatabase::ofValidator(*certValHandle).dropValidationSetUp();
    *certValHandle = nullptr;
    return JEXKM_OK;
  });
}

int JEXKM_ValidateCertChainList(JEXKM_CERTVAL_HANDLE certValHandle, const JEXKM_CertItemList* chain,
                                bool* validity) {
  return exportEntry("JEXKM_ValidateCertChainList", [&] {
    traceValue("certValHandle", certValHandle);
    return tracingThrown([&] { return validateList(certValHandle, chain, validity); });
  });
}

int JEXKM_AppendCertItem(JEXKM_CertItemList** list, JEXKM_CertItem* item) {
  return exportEntry("JEXKM_AppendCertItem", [&] {
    if (!list || !item) return JEXKM_ERR_NULL_PARAMETER;
    while (*list) list = &(*list)->next;
    *list = newRecord<JEXKM_CertItemList>().release();
    (*list)->item = item;
    return JEXKM_OK;
  });
}
