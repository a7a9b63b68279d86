// PKCS#7 as DER, and in a file as DER, PEM or S/MIME. A list that was read must survive being packed again.

#include <set>

#include "fuzz/support/harness.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

std::multiset<std::string> certificatesOf(const JEXKM_CertItemList* list) {
  std::multiset<std::string> certificates;
  for (; list; list = list->next) certificates.emplace(asText({list->item->der, list->item->derLen}));
  return certificates;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Database db;
  accepted(
      JEXKM_ImportKeysFromPFXFile(db.handle(), scratchFile("message.p7", {data, size}).c_str(), nullptr));
  db.inspectAll();

  Out<JEXKM_CertItemList> list;
  if (!accepted(JEXKM_ExtractCertListFromPKCS7Data(data, size, &list.record))) return 0;
  OutBytes packed;
  requireOk(JEXKM_BuildPKCS7Data(list.record, &packed.data, &packed.length));
  // Where names repeat, another order of the certificates may not be found to be a chain.
  Out<JEXKM_CertItemList> again;
  const int code = JEXKM_ExtractCertListFromPKCS7Data(packed.data, packed.length, &again.record);
  require(code == JEXKM_ERR_INVALID_CERT_CHAIN ||
          certificatesOf(again.record) == certificatesOf(list.record));
  return 0;
}
