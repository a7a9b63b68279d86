// The record of any certificate can be built and released, and its texts can be read to their ends.

#include <cstdlib>
#include <sstream>

#include "jexkm.h"
#include "records/name_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JEXKM_CertItem* built = nullptr;
  const int code = JEXKM_ExtractCertItem(data, static_cast<uint32_t>(size), &built);
  const jex::RecordPtr<JEXKM_CertItem> item(built);
  if ((code == JEXKM_OK) != (item != nullptr) || code == JEXKM_ERR_MEMORY_ALLOCATE) std::abort();

  if (item) {
    std::ostringstream text;
    jex::KMLYR_DumpDNItem(text, *item->subject);
  }
  return 0;
}
