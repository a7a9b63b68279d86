// Files and paths.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/buffer.h"
#include "base/text.h"
#include "base/trust.h"

namespace jex {

/// Owns an open file.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  /// A negative descriptor, as from a failed open(), gives an empty owner.
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~FileDescriptor() { close(); }

  explicit operator bool() const { return descriptor_ >= 0; }
  int get() const { return descriptor_; }

  [[nodiscard]] bool writeAll(ByteView bytes) const noexcept;
  /// Appends the rest of the file to `bytes`.
  [[nodiscard]] bool readAll(JEXBuffer& bytes) const;
  /// Fills `bytes` as far as the file goes: the count read, or none when reading fails.
  [[nodiscard]] std::optional<size_t> readSome(std::span<uint8_t> bytes) const noexcept;
  /// False when closing reports that an earlier write failed.
  bool close() noexcept;

 private:
  int descriptor_ = -1;
};

/// Who may read a written file, and whether it may replace one.
enum class WriteMode {
  Public,      ///< A new file follows the umask; a replaced file keeps its permissions.
  Private,     ///< Mode 0600, also when it replaces a file.
  Update,      ///< A replaced file keeps its permissions; a new one has mode 0600. Never written in place.
  NewPrivate,  ///< Mode 0600; never replaces anything.
};

enum class WriteResult { Written, CannotOpen, AlreadyExists, Failed };

/// The one file writer. A regular file is on disk when this answers Written, and is otherwise, also after a
/// crash, as it was. The path is walked once: the new file is made, synced and renamed in the very folder
/// that the walk found, whatever names change meanwhile. Devices and pipes are written directly, and
/// waited for as any program waits where mayWaitOn() allows it; a FIFO that nobody opens for reading within
/// a few seconds is refused (CannotOpen), and so is another user's FIFO, at once. A file whose folder takes
/// no new name is written in place, but not in mode Update, nor where another may have given it that name
/// (mayHaveForeignName()): a full disk or a file-size limit leaves it as it was, and only a failing device
/// may leave it damaged.
///
/// Public content follows a link where the kernel's protected-symlinks rule would, whatever that setting: one
/// in a sticky folder that everyone may write only when it is ours or the folder owner's. Content of every
/// other mode is private, and follows only links of ours or root's: CannotOpen, and nothing changed, where
/// another user's link lies on the way, folders included, or the file is of another user than us or root. A
/// link with several names may have been linked there by anyone, and counts as no one's.
[[nodiscard]] WriteResult writeFile(const JEXString& path, ByteView content,
                                    WriteMode mode = WriteMode::Public);

/// What a reader takes.
enum class Input {
  Any,          ///< Also a pipe or device, as mayWaitOn() allows.
  RegularFile,  ///< Only a regular file.
};

/// The one judged open of an input. The path is walked once, following links as public output does; what
/// the walk found is opened without following a link or waiting, and must be that very file. A pipe, FIFO
/// or device is taken only where mayWaitOn() allows, and is then read as any program reads it; a FIFO that
/// nobody opens for writing within a few seconds is given up. None, with errno set, otherwise. With
/// `access` O_RDWR, it is opened for writing too, as a file that is to be locked for a rewrite.
FileDescriptor openForReading(const JEXString& path, Input input = Input::Any, int access = O_RDONLY);

/// A log, open for appending, and the folder that holds it, in which it is rolled over.
struct LogFile {
  FileDescriptor folder;
  JEXString name;
  FileDescriptor file;
};

/// The one judged open of a log, which tells what the process does and so is private. The path is walked
/// once, following links of ours and root's only; the log is made, mode 0600, in the very folder that the
/// walk found, or taken there if mayTake() allows it; a pipe or device only where mayWaitOn() does, and it
/// is not waited for. None otherwise: whatever another user planted at the name stays as it was.
std::optional<LogFile> openLog(const JEXString& path);
/// The same for a log named `name` in a folder that openLog() judged, as when the log is rolled over.
FileDescriptor openLogIn(int folder, const JEXString& name, uid_t procLinkOwner = kNoOwner);

/// As writeFile() in mode NewPrivate, as `name` in a folder that a walk has judged and opened.
[[nodiscard]] WriteResult writeNewFileIn(int folder, const JEXString& name, ByteView content);

/// The identity of a file.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

/// A store's file, found by one walk that judged every link on the way.
struct StoreFile {
  /// Absolute, with no link, "." or ".." in it, so that it may be opened without following links.
  JEXString path;
  /// The file that the walk found; none when there was none.
  std::optional<FileId> id;
};

/// Where a store at `path` keeps its content. Each link on the way must be ours or root's, or else of one
/// other user and lead to an existing file of theirs: a store may be that user's, but their links must not
/// make us write into ours. None when a link is refused; where a folder on the way is missing, the path made
/// absolute.
std::optional<StoreFile> findStoreFile(const JEXString& path);

/// Where a file that is added to the store of `keeper` lies, when it, if there is one, and every link on the
/// way belong to us, to root or to the owner of `keeper`, so that what we add to it reaches no one else. That
/// owner's links may lead only to that owner's files. None otherwise, or when a folder on the way is missing.
std::optional<StoreFile> findFileKeptBy(const JEXString& path, const JEXString& keeper);

/// What follows the name of `path` in the names of the files beside it that begin with it.
std::vector<JEXString> siblingSuffixes(const JEXString& path);
/// Removes, as far as it can, the files whose names are that of `path` followed by a wanted suffix.
void removeSiblings(const JEXString& path, bool (*isWanted)(std::string_view suffix));

/// As removeSiblings(), of `name` in a folder that a walk has judged and opened.
void removeSiblingsIn(int folder, const JEXString& name, bool (*isWanted)(std::string_view suffix));

/// Whether both paths lead to one existing file.
bool isSameFile(const JEXString& a, const JEXString& b);
/// The absolute name of the file that `path` leads to, with every link, "." and ".." resolved. The file need
/// not exist; where its folder does not either, the path made absolute.
JEXString resolvedPath(const JEXString& path);

// The path routines answer 0, or non-zero and leave their output alone.

/// The path made absolute. Links are not resolved, and the file need not exist.
int jex_fullpath(JEXString& full, const JEXString& path);
/// The path, folders included, without the extension of its last component.
int jex_basename(JEXString& base, const JEXString& path);
/// The extension of the last component with its dot, or nothing. A leading dot begins no extension.
int jex_extnname(JEXString& extension, const JEXString& path);
/// 0 when the file exists and allows `mode`, as for access(2).
int jex_access(const JEXString& path, int mode = 0);
int jex_unlink(const JEXString& path);

void jex_sleep(unsigned milliseconds);

namespace JEXUtility {

/// `name` with its extension, if it has one, replaced by `extension`.
JEXString GetDerivedFileName(const JEXString& name, std::string_view extension);

/// Replaces `content` by the file's. Answers 0 or an errno value. Not for a key database that may be open:
/// closing any descriptor of a file drops the process's locks on it.
int readBinaryFile(const JEXString& path, JEXBuffer& content);

}  // namespace JEXUtility
}  // namespace jex
