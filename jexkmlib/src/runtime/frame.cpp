/*
 * Sorts the exception being handled by rethrowing it, and answers a result code for each kind.
 */
#include "runtime/frame.h"

#include <new>

namespace jex {

int codeOfCurrentException(int unmapped) noexcept {
  try {
    // Needs an active handler: without one, a bare throw ends the process.
    throw;
  } catch (const JEXException& exception) {
    KMLYR_DumpException(exception);
    const int code = KMLYR_GetErrorCode(exception);
    return code == JEXKM_ERR_UNKNOWN ? unmapped : code;
  } catch (const std::bad_alloc&) {
    return JEXKM_ERR_MEMORY_ALLOCATE;
  } catch (int code) {
    return code;
  } catch (...) {
    return JEXKM_ERR_UNKNOWN;
  }
}

}  // namespace jex
