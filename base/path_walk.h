// The one walk from a name to a file. Each component is opened once, without following it, and each link on
// the way is judged before it is followed, so that what is acted on afterwards is the very folder that was
// judged, whatever another user renames or plants meanwhile.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "base/file.h"
#include "base/trust.h"

namespace jex {

/// Which links a walk follows.
enum class LinkRule {
  /// Every link.
  Any,
  /// Where the kernel's protected-symlinks rule would follow it, whatever that setting: a link in a sticky
  /// folder that everyone may write is followed only when it is ours or the folder owner's.
  Public,
  /// Only a link of ours or root's.
  Private,
  /// Also a link of another user, when all such links on the way are of one user and lead to an existing
  /// file of theirs.
  OwnersOnly,
};

/// Where a walk ended.
struct Walk {
  enum class End {
    Reached,  ///< The folder was found; the file may be missing.
    Missing,  ///< A folder on the way is missing or no folder, or there are too many links.
    Refused,  ///< A link on the way is not followed by the rule.
  };

  End end = End::Missing;
  /// The folder that holds the file, opened with O_PATH.
  FileDescriptor folder;
  /// The file's name in that folder: "." when the path names a folder.
  JEXString name;
  /// The file's, if there is one. Not a link, but for a link of /proc, which the kernel resolves: the status
  /// is then that of what it leads to, which may have no name at all, as a pipe or a deleted file.
  std::optional<struct stat> status;
  /// The owner of that link of /proc at the end of the path, or kNoOwner.
  uid_t procLinkOwner = kNoOwner;
  /// The owner of the other user's links that were followed under LinkRule::OwnersOnly.
  std::optional<uid_t> linkOwner;
  /// The absolute name of the file, with no link, "." or ".." left in it. Empty where the folder has no such
  /// name here, as one reached through /proc/PID/root of another mount namespace.
  JEXString path;
};

/// Whether the open file or folder lies in /proc.
bool isOnProc(int descriptor);

/// Walks `path`, which may be relative to the working folder.
Walk walkPath(const JEXString& path, LinkRule rule);

/// Walks to the folder that holds the last component of `path`, which is then to be made or removed there:
/// Walk::name is ".", and the component is what follows the last slash of `path`.
Walk walkToFolderOf(const JEXString& path, LinkRule rule);

}  // namespace jex
