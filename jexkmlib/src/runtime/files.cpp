/*
 * Wraps file and path routines so that their outcomes become result codes, and finds the file this
 * code was loaded from.
 */
#include "runtime/files.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/trace.h"
#include "jexkm/errors.h"
#include "jexkm/runtime.h"

namespace jex {
namespace {

// The path routines' own status is dropped: whatever is not 0 becomes the same code.
int codeOfPathRoutine(int status) { return status == 0 ? JEXKM_OK : JEXKM_ERR_PARAMETER; }

}  // namespace

int codeOf(WriteResult result) noexcept {
  if (result == WriteResult::Written) return JEXKM_OK;
  // Whatever is neither Written nor Failed counts as a failure to open.
  return result == WriteResult::Failed ? JEXKM_ERR_FILE_WRITE : JEXKM_ERR_FILE_OPEN_TO_WRITE;
}

int KMLYR_WriteBufferToFile(const char* fileName, ByteView data, WriteMode mode) {
  const JEXTraceScope scope("KMLYR_WriteBufferToFile()");
  return fileName ? codeOf(writeFile(fileName, data, mode)) : JEXKM_ERR_NULL_PARAMETER;
}

int KMLYR_GetFullPathName(JEXString& full, const JEXString& path) {
  const JEXTraceScope scope("KMLYR_GetFullPathName()");
  return path.empty() ? JEXKM_ERR_NULL_PARAMETER : codeOfPathRoutine(jex_fullpath(full, path));
}

int KMLYR_GetBaseName(JEXString& base, const JEXString& path) {
  const JEXTraceScope scope("KMLYR_GetBaseName()");
  return codeOfPathRoutine(jex_basename(base, path));
}

int KMLYR_GetExtensionName(JEXString& extension, const JEXString& path) {
  const JEXTraceScope scope("KMLYR_GetExtensionName()");
  return codeOfPathRoutine(jex_extnname(extension, path));
}

char* GetWorkingDirectory(char* buffer, size_t size) noexcept { return getcwd(buffer, size); }

char* GetLibraryPath() noexcept {
  Dl_info info{};
  // dladdr() answers 0 on failure, unlike most calls. Given an address inside this code, it names
  // the library or program that contains it.
  const bool found = dladdr(reinterpret_cast<void*>(&GetLibraryPath), &info) != 0 && info.dli_fname;
  // With a null buffer realpath() allocates the result, so the caller releases it with free().
  return found ? realpath(info.dli_fname, nullptr) : nullptr;
}

}  // namespace jex

using namespace jex;

int JEXKM_IsFilePresent(const char* path) {
  const JEXTraceScope scope("JEXKM_IsFilePresent");
  struct stat status {};
  // stat() follows links, so a dangling link counts as absent, while a directory counts as
  // present.
  return path && stat(path, &status) == 0;
}
