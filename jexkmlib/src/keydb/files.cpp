/*
 * Removes the files of a key database and derives the names of its companion files. A removal
 * walks to the folder under a link rule and then unlinks by bare name within the folder it
 * reached, so the check and the deletion concern the same folder. The name queries share one
 * helper and touch no file.
 */
#include "keydb/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "jexkm/keydb.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "runtime/files.h"
#include "runtime/frame.h"

namespace jex {
namespace {

// There is no length argument: the buffer at name must hold the derived name and its terminator,
// size() + 1 bytes.
int writeDerivedName(const char* fileName, std::string_view extension, char* name) {
  if (!name) return JEXKM_ERR_NULL_PARAMETER;

  const JEXString derived = DeriveDbFileName(JEXString(textOrEmpty(fileName)), extension);
  std::copy_n(derived.c_str(), derived.size() + 1, name);
  return JEXKM_OK;
}

}  // namespace

bool removeDatabaseFile(const JEXString& path, LinkRule rule) {
  const Walk walk = walkToFolderOf(path, rule);
  // Where no folder is found, no file is either.
  if (walk.end == Walk::End::Missing) return true;
  const JEXString name = path.substr(path.rfind('/') + 1);
  // The order of the conditions matters, as the folder may be used only when the walk reached it.
  // A file that is already absent (ENOENT) counts as removed, and its journals are still cleared.
  if (walk.end != Walk::End::Reached ||
      (unlinkat(walk.folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)) {
    traceDetail("remove(", path, ") error");
    return false;
  }
  JEXUtility::removeJournals(walk.folder.get(), name);
  return true;
}

}  // namespace jex

using namespace jex;

int JEXKM_RemoveKeyDb(const char* fileName) {
  return exportEntry("JEXKM_RemoveKeyDb", [&] {
    JEXString path;
    throwIfFailed(KMLYR_GetFullPathName(path, JEXString(textOrEmpty(fileName))));

    // Asked while the main file is still in place, before the first removal.
    const bool withCompanions = JEXUtility::mayDisposeOfCompanions(path);
    bool allGone = removeDatabaseFile(path, LinkRule::OwnersOnly);
    if (withCompanions) {
      for (const auto extension : {kRequestDbExtension, kCrlDbExtension, kStashExtension}) {
        // The &= always evaluates its right side, so one file that stays does not keep the others
        // from being removed; it only turns the final result into a failure.
        allGone &= removeDatabaseFile(DeriveDbFileName(path, extension), LinkRule::OwnersOnly);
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
