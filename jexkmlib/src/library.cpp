// Start-up, clean-up and the version block.

#include <mutex>

#include "jexkm/runtime.h"
#include "keydb/jexkmpkcs11.h"
#include "registry/jexkmdb.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"
#include "runtime/jexkmmutex.h"
#include "runtime/tracing.h"

namespace jex {
namespace {

constinit std::mutex initMutex;
constinit bool initialised = false;

/// The place for what a platform needs before start-up; this one needs nothing.
void KMLYR_InitHook() {}

int initialise() {
  const std::scoped_lock lock(initMutex);
  if (initialised) return JEXKM_OK;

  // Without the environment variable there is no trace, and that is no failure.
  KMLYR_StartTrace("JEXKM", nullptr, JEXKM_TRACE_LEVEL_ALL, 0);
  const JEXTraceScope scope("JEXKM_Init(void)");
  KMLYR_InitHook();
  if (const int code = JEXKM_InitMutexTable()) return code;
  if (const int code = DBList_Check()) return code;
  if (const int code = KMLYR_InitAlgorithmFactory()) return code;
  initialised = true;
  return JEXKM_OK;
}

}  // namespace
}  // namespace jex

using namespace jex;

const char jexkm_SCCSInfo[] =
    "@(#)ProductName:     JEXKM\n"
    "@(#)FileDescription: Key management library\n"
    "@(#)FileName:        libjex8km_64.so\n"
    "@(#)FileVersion:     " JEXKM_FILE_VERSION "\n";

const char jexkm_LegalNotice[] =
    "Copyright (c) the JEXKM authors. Use and distribution are subject to the terms that accompany this "
    "library.\n";

int JEXKM_Init() try { return initialise(); } catch (const JEXException& exception) {
  return exception.getError() == GeneralError::MutexCreate ? JEXKM_ERR_CREATE_MUTEX : JEXKM_ERR_UNKNOWN;
} catch (...) {
  return JEXKM_ERR_UNKNOWN;
}

void JEXKM_CleanAll() {
  exportEntry("JEXKM_CleanAll(void)", [] {
    KMPKCS11_CleanAll();
    DBList_Final();
    JEXKM_FreeMutexTable();
    return JEXKM_OK;
  });
}
