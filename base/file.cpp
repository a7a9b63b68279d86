// std::filesystem is avoided: in libstdc++ 12 it crashes when an allocation fails.

#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "base/path_walk.h"
#include "base/scope_exit.h"
#include "base/trust.h"

namespace jex {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kEveryone = 0666;

/// Where the last component begins: 0 when there is no folder.
size_t nameStart(const JEXString& path) { return path.rfind('/') + 1; }

/// `other` as seen from the folder that holds `path`.
JEXString beside(const JEXString& path, std::string_view other) {
  return path.substr(0, other.starts_with('/') ? 0 : nameStart(path)).append(other);
}

/// Where the extension begins, or the end of the path.
size_t extensionStart(const JEXString& path) {
  const size_t dot = path.rfind('.');
  return dot != path.npos && dot > nameStart(path) ? dot : path.size();
}

/// How long a FIFO of ours may take to get its other end: the reader that output waits for, or the writer
/// that input waits for. One that nobody opens in that time is taken for a mistake.
constexpr std::chrono::milliseconds kOtherEndWait{2000};
constexpr std::chrono::milliseconds kOtherEndPoll{10};

bool isPipe(const struct stat& status) { return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode); }

std::optional<struct stat> statusOf(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 ? std::optional(status) : std::nullopt;
}

bool setBlocking(const FileDescriptor& file, bool blocking) {
  const int flags = fcntl(file.get(), F_GETFL);
  return flags >= 0 && fcntl(file.get(), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

JEXString temporaryName() {
  constexpr size_t kRandomBytes = 8;
  std::array<uint8_t, kRandomBytes> random{};
  if (getentropy(random.data(), random.size()) != 0) return {};
  return ".jexkm-" + JEXUtility::binaryToHexString(random);
}

/// The file that was examined as `old`, and not one that has taken its place since, opened with `access`
/// without waiting: a FIFO without its other end fails or opens at once. A link of /proc is followed, as
/// the walk did: no other user can put one there.
FileDescriptor openExamined(int folder, const JEXString& name, const struct stat& old, int access) {
  const int follow = isOnProc(folder) ? 0 : O_NOFOLLOW;
  FileDescriptor file(openat(folder, name.c_str(), access | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | follow));
  const std::optional<struct stat> opened = file ? statusOf(file.get()) : std::nullopt;
  if (file && !(opened && opened->st_dev == old.st_dev && opened->st_ino == old.st_ino)) {
    errno = EAGAIN;  // It changed under us.
    return {};
  }
  return file;
}

/// Opens a FIFO or pipe for writing, waiting a while for its reader.
FileDescriptor openForOutput(int folder, const JEXString& name, const struct stat& old) {
  const auto until = std::chrono::steady_clock::now() + kOtherEndWait;
  for (;;) {
    FileDescriptor file = openExamined(folder, name, old, O_WRONLY);
    if (file || errno != ENXIO || std::chrono::steady_clock::now() >= until) return file;
    std::this_thread::sleep_for(kOtherEndPoll);
  }
}

/// For a device or a pipe. One that may be waited for is written as any program writes it, waiting for the
/// reader; another, which someone may have planted to hold us, is refused, and a device of theirs gets only
/// what it takes at once.
WriteResult writeDirectly(const Walk& walk, ByteView content) {
  const struct stat& old = *walk.status;
  const bool mayWait = mayWaitOn(old, walk.procLinkOwner);
  if (isPipe(old) && !mayWait) return WriteResult::CannotOpen;
  FileDescriptor file = isPipe(old) ? openForOutput(walk.folder.get(), walk.name, old)
                                    : openExamined(walk.folder.get(), walk.name, old, O_WRONLY);
  if (!file || !setBlocking(file, mayWait)) return WriteResult::CannotOpen;
  return file.writeAll(content) && file.close() ? WriteResult::Written : WriteResult::Failed;
}

/// Whether the process may make a file of `size` bytes: beyond its limit, writes stop part-way.
bool isWithinSizeLimit(size_t size) {
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur;
}

/// Takes the disk space for `size` bytes, or leaves the file with the length that it had.
bool takeRoom(const FileDescriptor& file, size_t size, off_t length) {
  if (size == 0 || posix_fallocate(file.get(), 0, static_cast<off_t>(size)) == 0) return true;
  // The allocation may have lengthened the file, with zeros, before it failed.
  [[maybe_unused]] const bool restored = ftruncate(file.get(), length) == 0;
  return false;
}

/// For a file whose folder takes no new name. The room is taken before the old content is touched, so that
/// a full disk or a size limit leaves the file as it was; only a failing device can leave it damaged.
WriteResult writeInPlace(const Walk& walk, ByteView content, WriteMode mode) {
  const std::optional<struct stat> folder = statusOf(walk.folder.get());
  // Through another's name for one of our files, we would write where we never meant to.
  if (!folder || mayHaveForeignName(*walk.status, *folder)) return WriteResult::CannotOpen;
  FileDescriptor file = openExamined(walk.folder.get(), walk.name, *walk.status, O_WRONLY);
  struct stat old {};
  if (!file || fstat(file.get(), &old) != 0 || !setBlocking(file, true)) return WriteResult::CannotOpen;
  if (!isWithinSizeLimit(content.size()) || !takeRoom(file, content.size(), old.st_size))
    return WriteResult::Failed;
  if (mode == WriteMode::Private && fchmod(file.get(), kOwnerOnly) != 0) {
    [[maybe_unused]] const bool restored = ftruncate(file.get(), old.st_size) == 0;
    return WriteResult::CannotOpen;
  }
  const bool written = file.writeAll(content) &&
                       ftruncate(file.get(), static_cast<off_t>(content.size())) == 0 &&
                       fsync(file.get()) == 0 && file.close();
  return written ? WriteResult::Written : WriteResult::Failed;
}

bool takeOverAccess(const FileDescriptor& file, const struct stat& old, WriteMode mode) {
  // Only root can give a file away. Without its group, the old group's rights must not pass to ours.
  const bool sameGroup = fchown(file.get(), old.st_uid, old.st_gid) == 0 ||
                         fchown(file.get(), static_cast<uid_t>(-1), old.st_gid) == 0;
  const mode_t kept = old.st_mode & (sameGroup ? ACCESSPERMS : ACCESSPERMS & ~S_IRWXG);
  return mode == WriteMode::Private || fchmod(file.get(), kept) == 0;
}

bool renameWithoutReplacing(int folder, const JEXString& from, const JEXString& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Network file systems lack the flag.
  return errno == EINVAL && linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0 &&
         unlinkat(folder, from.c_str(), 0) == 0;
}

/// The folder of a file that must be new, and its name there. Whatever lies at that name, a link of anyone's
/// included, is a file that exists, and not a way to somewhere else.
Walk walkToNewFile(const JEXString& path) {
  const size_t name = nameStart(path);
  Walk walk = walkPath(name == 0 ? JEXString(".") : path.substr(0, name) + ".", LinkRule::Private);
  walk.name = path.substr(name);
  struct stat existing {};
  const bool isFolder = walk.name.empty() || walk.name == "." || walk.name == "..";
  walk.status.reset();
  if (walk.end == Walk::End::Reached &&
      (isFolder || fstatat(walk.folder.get(), walk.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)) {
    walk.status = existing;
  }
  return walk;
}

std::optional<StoreFile> storeFileOf(const Walk& walk) {
  // SQLite opens a store by its name, and none of ours leads where the walk went.
  if (walk.end == Walk::End::Refused || walk.path.empty()) return std::nullopt;
  std::optional<FileId> id;
  if (walk.status) id = FileId{walk.status->st_dev, walk.status->st_ino};
  return StoreFile{walk.path, id};
}

}  // namespace

bool FileDescriptor::writeAll(ByteView bytes) const noexcept {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

bool FileDescriptor::readAll(JEXBuffer& bytes) const {
  constexpr size_t kChunk = 16384;
  for (;;) {
    const size_t size = bytes.size();
    bytes.resize(size + kChunk);
    const ssize_t got = read(descriptor_, bytes.data() + size, kChunk);
    bytes.resize(size + std::max<ssize_t>(got, 0));
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

std::optional<size_t> FileDescriptor::readSome(std::span<uint8_t> bytes) const noexcept {
  size_t count = 0;
  while (count < bytes.size()) {
    const ssize_t got = read(descriptor_, bytes.data() + count, bytes.size() - count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    count += got;
  }
  return count;
}

bool FileDescriptor::close() noexcept {
  return descriptor_ < 0 || ::close(std::exchange(descriptor_, -1)) == 0;
}

WriteResult writeFile(const JEXString& path, ByteView content, WriteMode mode) {
  const bool mustBeNew = mode == WriteMode::NewPrivate;
  const bool isPrivate = mode != WriteMode::Public;
  if (path.empty()) return WriteResult::CannotOpen;
  const Walk walk =
      mustBeNew ? walkToNewFile(path) : walkPath(path, isPrivate ? LinkRule::Private : LinkRule::Public);
  if (walk.end != Walk::End::Reached) return WriteResult::CannotOpen;
  if (mustBeNew && walk.status) return WriteResult::AlreadyExists;
  const int folder = walk.folder.get();
  const bool replaces = walk.status.has_value();
  struct stat old {};
  if (replaces) old = *walk.status;
  if (isPrivate && replaces && !isOursOrRoots(old.st_uid)) return WriteResult::CannotOpen;
  if (replaces && !S_ISREG(old.st_mode)) return writeDirectly(walk, content);
  if (replaces && faccessat(folder, walk.name.c_str(), W_OK, AT_EACCESS) != 0) return WriteResult::CannotOpen;

  // A store must survive a crash whole, so it is never written in place.
  const bool mayGoInPlace = replaces && mode != WriteMode::Update;
  // A file that a link of /proc leads to, which may have no name left, is written through that link.
  if (mayGoInPlace && isOnProc(folder)) return writeInPlace(walk, content, mode);
  const JEXString temporary = temporaryName();
  FileDescriptor file(openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode == WriteMode::Public && !replaces ? kEveryone : kOwnerOnly));
  if (!file && mayGoInPlace && (errno == EACCES || errno == EPERM)) return writeInPlace(walk, content, mode);
  if (!file) return errno == ENOSPC || errno == EDQUOT ? WriteResult::Failed : WriteResult::CannotOpen;
  ScopeExit removeTemporary([&] { unlinkat(folder, temporary.c_str(), 0); });

  if (replaces && !takeOverAccess(file, old, mode)) return WriteResult::Failed;
  if (!file.writeAll(content) || fsync(file.get()) != 0 || !file.close()) return WriteResult::Failed;
  if (mustBeNew ? !renameWithoutReplacing(folder, temporary, walk.name)
                : renameat(folder, temporary.c_str(), folder, walk.name.c_str()) != 0) {
    return errno == EEXIST ? WriteResult::AlreadyExists : WriteResult::Failed;
  }
  removeTemporary.dismiss();
  // The new content is in place and cannot be taken back, so a folder that cannot be synced is no failure.
  const FileDescriptor entries(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entries) fsync(entries.get());
  return WriteResult::Written;
}

/// Whether a FIFO opened for reading gets a writer in time: poll() shows one that has come, written or gone,
/// but not a FIFO that never had one.
bool awaitWriter(const FileDescriptor& file) {
  pollfd wanted{.fd = file.get(), .events = POLLIN, .revents = 0};
  const int ready = poll(&wanted, 1, static_cast<int>(kOtherEndWait.count()));
  if (ready == 0) errno = ETIMEDOUT;
  return ready > 0;
}

namespace {

FileDescriptor openWalkedForReading(const JEXString& path, Input input, int access) {
  const Walk walk = walkPath(path, LinkRule::Public);
  if (walk.end != Walk::End::Reached || !walk.status) {
    errno = walk.end == Walk::End::Refused ? EACCES : ENOENT;
    return {};
  }
  const struct stat& found = *walk.status;
  if (S_ISDIR(found.st_mode)) {
    errno = EISDIR;
    return {};
  }
  const bool regular = S_ISREG(found.st_mode);
  if ((input == Input::RegularFile && !regular) || (!regular && !mayWaitOn(found, walk.procLinkOwner))) {
    errno = EACCES;
    return {};
  }
  FileDescriptor file = openExamined(walk.folder.get(), walk.name, found, access);
  // A pipe that we hold is read as it is; a FIFO by its name needs its writer.
  const bool needsWriter = S_ISFIFO(found.st_mode) && walk.procLinkOwner == kNoOwner;
  if (!file || (needsWriter && !awaitWriter(file)) || !setBlocking(file, true)) return {};
  return file;
}

}  // namespace

FileDescriptor openForReading(const JEXString& path, Input input, int access) {
  // A writer that replaces the file renames another over it, between our walk and our open: the name is
  // then judged again, a few times, as a pause in the writer's work cannot outlast them all.
  constexpr int kWalks = 8;
  for (int walks = 1;; ++walks) {
    FileDescriptor file = openWalkedForReading(path, input, access);
    if (file || errno != EAGAIN || walks == kWalks) return file;
  }
}

std::optional<LogFile> openLog(const JEXString& path) {
  Walk walk = walkPath(path, LinkRule::Private);
  if (walk.end != Walk::End::Reached || walk.name == ".") return std::nullopt;
  FileDescriptor file = openLogIn(walk.folder.get(), walk.name, walk.procLinkOwner);
  if (!file) return std::nullopt;
  return LogFile{std::move(walk.folder), std::move(walk.name), std::move(file)};
}

FileDescriptor openLogIn(int folder, const JEXString& name, uid_t procLinkOwner) {
  const int follow = isOnProc(folder) ? 0 : O_NOFOLLOW;
  FileDescriptor file(openat(folder, name.c_str(),
                             O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | follow,
                             kOwnerOnly));
  const std::optional<struct stat> status = file ? statusOf(file.get()) : std::nullopt;
  const std::optional<struct stat> folderStatus = statusOf(folder);
  if (!status || !folderStatus) return {};
  const bool taken =
      S_ISREG(status->st_mode) ? mayTake(*status, *folderStatus) : mayWaitOn(*status, procLinkOwner);
  return taken ? std::move(file) : FileDescriptor();
}

WriteResult writeNewFileIn(int folder, const JEXString& name, ByteView content) {
  struct stat existing {};
  if (fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return WriteResult::AlreadyExists;
  const JEXString temporary = temporaryName();
  FileDescriptor file(
      openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly));
  if (!file) return errno == ENOSPC || errno == EDQUOT ? WriteResult::Failed : WriteResult::CannotOpen;
  ScopeExit removeTemporary([&] { unlinkat(folder, temporary.c_str(), 0); });
  if (!file.writeAll(content) || fsync(file.get()) != 0 || !file.close()) return WriteResult::Failed;
  if (!renameWithoutReplacing(folder, temporary, name))
    return errno == EEXIST ? WriteResult::AlreadyExists : WriteResult::Failed;
  removeTemporary.dismiss();
  const FileDescriptor entries(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entries) fsync(entries.get());
  return WriteResult::Written;
}

std::optional<StoreFile> findStoreFile(const JEXString& path) {
  const Walk walk = walkPath(path, LinkRule::OwnersOnly);
  if (walk.end != Walk::End::Missing) return storeFileOf(walk);
  JEXString absolute;
  if (jex_fullpath(absolute, path) != 0) return std::nullopt;
  return StoreFile{absolute, std::nullopt};
}

std::optional<StoreFile> findFileKeptBy(const JEXString& path, const JEXString& keeper) {
  struct stat status {};
  const uid_t owner = stat(keeper.c_str(), &status) == 0 ? status.st_uid : geteuid();
  const Walk walk = walkPath(path, LinkRule::OwnersOnly);
  if (walk.end != Walk::End::Reached || (walk.linkOwner && *walk.linkOwner != owner)) return std::nullopt;
  const std::optional<struct stat> folder = statusOf(walk.folder.get());
  if (walk.status && !(folder && mayTake(*walk.status, *folder, owner))) return std::nullopt;
  return storeFileOf(walk);
}

std::vector<JEXString> siblingSuffixes(const JEXString& path) {
  std::vector<JEXString> suffixes;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(beside(path, ".").c_str()), closedir);
  if (!folder) return suffixes;
  const std::string_view prefix = std::string_view(path).substr(nameStart(path));
  while (const dirent* entry = readdir(folder.get())) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(prefix)) suffixes.emplace_back(name.substr(prefix.size()));
  }
  return suffixes;
}

void removeSiblings(const JEXString& path, bool (*isWanted)(std::string_view suffix)) {
  for (const JEXString& suffix : siblingSuffixes(path)) {
    if (isWanted(suffix)) jex_unlink(path + suffix);
  }
}

void removeSiblingsIn(int folder, const JEXString& name, bool (*isWanted)(std::string_view suffix)) {
  const int entries = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (entries < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(entries), closedir);
  if (!listing) {
    ::close(entries);
    return;
  }
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view sibling = entry->d_name;
    if (sibling.starts_with(name) && isWanted(sibling.substr(name.size())))
      unlinkat(folder, entry->d_name, 0);
  }
}

bool isSameFile(const JEXString& a, const JEXString& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

JEXString resolvedPath(const JEXString& path) {
  const Walk walk = walkPath(path, LinkRule::Any);
  if (walk.end == Walk::End::Reached) return walk.path;
  JEXString absolute;
  return jex_fullpath(absolute, path) == 0 ? absolute : path;
}

int jex_fullpath(JEXString& full, const JEXString& path) {
  if (path.empty()) return EINVAL;
  std::array<char, PATH_MAX> folder{};
  if (!path.starts_with('/') && !getcwd(folder.data(), folder.size())) return errno;
  JEXString absolute = folder.data();
  if (absolute.size() > 1) absolute += '/';
  full = absolute + path;
  return 0;
}

int jex_basename(JEXString& base, const JEXString& path) {
  if (path.empty()) return EINVAL;
  base = path.substr(0, extensionStart(path));
  return 0;
}

int jex_extnname(JEXString& extension, const JEXString& path) {
  if (path.empty()) return EINVAL;
  extension = path.substr(extensionStart(path));
  return 0;
}

int jex_access(const JEXString& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS);
}

int jex_unlink(const JEXString& path) { return unlink(path.c_str()); }

void jex_sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

JEXString JEXUtility::GetDerivedFileName(const JEXString& name, std::string_view extension) {
  return name.substr(0, extensionStart(name)).append(extension);
}

int JEXUtility::readBinaryFile(const JEXString& path, JEXBuffer& content) {
  const FileDescriptor file = openForReading(path);
  content.clear();
  return file && file.readAll(content) ? 0 : errno;
}

}  // namespace jex
