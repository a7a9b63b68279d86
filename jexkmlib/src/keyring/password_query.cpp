// Whether a key ring, a database or a token needs a password.

#include "base/file.h"
#include "jexkm/keyring.h"
#include "keydb/jexkmpkcs11.h"
#include "keydb/passwords.h"
#include "keyring/jexkmwebdb.h"
#include "runtime/frame.h"

namespace jex {
namespace {

// Tries the empty password on the whole file. Whatever keeps the file from being read with it
// counts as "required", damage included; `required` is written only when JEXKM_OK is returned.
int KMLYR_IsPasswordRequiredWebDb(const char* fileName, bool* required) noexcept {
  return engineEntry("KMLYR_IsPasswordRequiredWebDb()", [&] {
    if (!fileName || !required) return JEXKM_ERR_NULL_PARAMETER;
    // Must come before the trial: a file that cannot be opened gives the same code there as a
    // wrong password.
    if (jex_access(fileName) != 0) return JEXKM_ERR_KEYDB_NOT_EXIST;

    const int code = WebDb_IsPasswordRequired(fileName);
    // Running out of memory says nothing about the password, so it must not become an answer.
    throwIfMemoryRanOut(code);
    *required = code != JEXKM_OK;
    return JEXKM_OK;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_IsPasswordRequired(const JEXKM_KeyStoreDescriptor* descriptor, bool* required) {
  return exportEntry("JEXKM_IsPasswordRequired", [&]() -> int {
    if (!descriptor || !required) return JEXKM_ERR_NULL_PARAMETER;

    switch (descriptor->kind) {
      case JEXKM_DESCRIPTOR_TOKEN:
        return KMPKCS11_IsPasswordRequiredCryptoToken(descriptor->moduleName, descriptor->tokenLabel,
                                                      required);
      case JEXKM_DESCRIPTOR_KEY_RING: return KMLYR_IsPasswordRequiredWebDb(descriptor->fileName, required);
      // Any other kind is taken as a key database.
      default: return KMLYR_IsPasswordRequiredKeyDb(descriptor->fileName, required);
    }
  });
}
