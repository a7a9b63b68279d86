#include "base/trust.h"

#include <unistd.h>

namespace jex {

bool isOursOrRoots(uid_t owner) { return owner == geteuid() || owner == 0; }

uid_t ownerOfLink(const struct stat& link) { return link.st_nlink == 1 ? link.st_uid : kNoOwner; }

bool mayHaveForeignName(const struct stat& file, const struct stat& folder) {
  if (S_ISDIR(file.st_mode) || file.st_nlink <= 1) return false;
  // The kernel lets a user link a file of theirs, or one that they may read and write.
  constexpr mode_t kEveryoneReadsAndWrites = S_IROTH | S_IWOTH;
  constexpr mode_t kGroupReadsAndWrites = S_IRGRP | S_IWGRP;
  if ((file.st_mode & kEveryoneReadsAndWrites) == kEveryoneReadsAndWrites) return false;
  const bool ownerMayLink = isOursOrRoots(folder.st_uid) || folder.st_uid == file.st_uid;
  const bool groupMayLink =
      folder.st_gid == file.st_gid && (file.st_mode & kGroupReadsAndWrites) == kGroupReadsAndWrites;
  // The folder's owner may always give themselves the right to write it.
  if (!ownerMayLink) return true;
  if ((folder.st_mode & S_IWOTH) != 0) return true;
  return (folder.st_mode & S_IWGRP) != 0 && !groupMayLink;
}

bool mayBeRenamedByOthers(const struct stat& file, const struct stat& folder) {
  // The folder's owner may always give themselves the right to write it.
  if (!isOursOrRoots(folder.st_uid)) return true;
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  // In a sticky folder, only the file's owner and the folder's rename it.
  return (folder.st_mode & S_ISVTX) == 0 || !isOursOrRoots(file.st_uid);
}

bool mayTake(const struct stat& file, const struct stat& folder, uid_t alsoTrusted) {
  const bool trusted = isOursOrRoots(file.st_uid) || (alsoTrusted != kNoOwner && file.st_uid == alsoTrusted);
  return trusted && !mayHaveForeignName(file, folder);
}

bool mayTakeIn(int folder, const struct stat& file, uid_t alsoTrusted) {
  struct stat status {};
  return fstat(folder, &status) == 0 && mayTake(file, status, alsoTrusted);
}

bool mayWaitOn(const struct stat& pipe, uid_t procLinkOwner) {
  return isOursOrRoots(pipe.st_uid) || isOursOrRoots(procLinkOwner);
}

}  // namespace jex
