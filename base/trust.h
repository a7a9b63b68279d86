// Whose links and files the library follows or takes. Every reader and writer of a file, the walk, the
// logs and SQLite's journals included, asks here, so that one rule holds for all of them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace jex {

/// No file has this owner: chown(2) takes it for "unchanged".
inline constexpr uid_t kNoOwner = static_cast<uid_t>(-1);

/// Whether the owner is the process's effective user or root.
bool isOursOrRoots(uid_t owner);

/// Who stands behind a link. One that has several names may have been linked into its folder by anyone,
/// where the system lets users link what is not theirs, and so speaks for no one (kNoOwner).
uid_t ownerOfLink(const struct stat& link);

/// Whether someone other than us, root and the file's owner may write `folder`, and the kernel's
/// protected-hardlinks rule would have refused them a link to the file, which yet has more than one name:
/// then the name in `folder` may be theirs, and writing through it would change a file that was never meant
/// to be written there. Replacing the name is safe; writing, truncating or appending in place is not.
bool mayHaveForeignName(const struct stat& file, const struct stat& folder);

/// Whether someone other than us and root may rename `file` in `folder`, or put another file at its name: the
/// folder is another's, or others may write it, and it is not sticky or the file is another's.
bool mayBeRenamedByOthers(const struct stat& file, const struct stat& folder);

/// Whether a file found in `folder` may be taken as ours: read or written in place for us, with what we
/// keep private. It is of us, of root or of `alsoTrusted`, and none of its other names may be another's.
bool mayTake(const struct stat& file, const struct stat& folder, uid_t alsoTrusted = kNoOwner);

/// The same for a file found in the open folder `folder`: false where the folder cannot be examined.
bool mayTakeIn(int folder, const struct stat& file, uid_t alsoTrusted = kNoOwner);

/// Whether a pipe, FIFO or device may be read or written, and waited for as any program waits on one: it is
/// ours or root's, or it was reached through a link of /proc that is ours or root's (`procLinkOwner`,
/// kNoOwner when there was none), behind which stands a descriptor that we or root already hold. Another
/// user's FIFO could hold us for as long as they like.
bool mayWaitOn(const struct stat& pipe, uid_t procLinkOwner);

}  // namespace jex
