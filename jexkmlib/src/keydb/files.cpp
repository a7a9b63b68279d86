#include "keydb/files.h"

#include <algorithm>

#include "jexkm/keydb.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "runtime/files.h"
#include "runtime/frame.h"

namespace jex {
namespace {

int writeDerivedName(const char* fileName, std::string_view extension, char* name) {
  if (!name) return JEXKM_ERR_NULL_PARAMETER;

  const JEXString derived = DeriveDbFileName(JEXString(textOrEmpty(fileName)), extension);
  std::copy_n(derived.c_str(), derived.size() + 1, name);
  return JEXKM_OK;
}

}  // namespace

bool removeDatabaseFile(const JEXString& path) {
  if (jex_access(path) == 0 && jex_unlink(path) != 0) {
    traceDetail("remove(", path, ") error");
    return false;
  }
  JEXUtility::removeJournals(path);
  return true;
}

}  // namespace jex

using namespace jex;

int JEXKM_RemoveKeyDb(const char* fileName) {
  return exportEntry("JEXKM_RemoveKeyDb", [&] {
    JEXString path;
    throwIfFailed(KMLYR_GetFullPathName(path, JEXString(textOrEmpty(fileName))));

    const bool withCompanions = JEXUtility::mayDisposeOfCompanions(path);
    bool allGone = removeDatabaseFile(path);
    if (withCompanions) {
      for (const auto extension : {kRequestDbExtension, kCrlDbExtension, kStashExtension}) {
        allGone &= removeDatabaseFile(DeriveDbFileName(path, extension));
      }
    }
    return allGone ? JEXKM_OK : JEXKM_ERR_DATABASE_DELETE;
  });
}

int JEXKM_GetKeyDbPwdStashFileName(const char* fileName, char* name) {
  return exportEntry("JEXKM_GetKeyDbPwdStashFileName",
                     [&] { return writeDerivedName(fileName, kStashExtension, name); });
}

int JEXKM_GetCrlDbFileName(const char* fileName, char* name) {
  return exportEntry("JEXKM_GetCrlDbFileName",
                     [&] { return writeDerivedName(fileName, kCrlDbExtension, name); });
}

int JEXKM_GetReqDbFileName(const char* fileName, char* name) {
  return exportEntry("JEXKM_GetReqDbFileName",
                     [&] { return writeDerivedName(fileName, kRequestDbExtension, name); });
}
