// Every block that the PEM reader decodes must survive being written and read again.

#include <cstdlib>

#include "base/base64.h"
#include "base/exception.h"

using namespace jex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    for (PemReader reader(asText({data, size})); auto block = reader.next();) {
      const JEXBuffer bytes = block->decode();
      JEXBuffer again;
      static_cast<void>(JEXUtility::Base64DearmorPemToBuf(again, asText(JEXUtility::pemdump(bytes, "DATA"))));
      if (again != bytes) std::abort();
    }
  } catch (const JEXKRYException&) {  // Refusing is fine.
  }
  return 0;
}
