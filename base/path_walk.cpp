#include "base/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace jex {
namespace {

constexpr int kMaxLinks = 40;  // As the kernel allows.
constexpr int kOpenComponent = O_PATH | O_NOFOLLOW | O_CLOEXEC;

bool isStickyAndOpenToAll(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

/// Whether both open files are one, seen through one mount.
bool isSameMountedFile(int a, int b) {
  struct statx first {};
  struct statx second {};
  constexpr unsigned kWanted = STATX_INO | STATX_MNT_ID;
  if (statx(a, "", AT_EMPTY_PATH, kWanted, &first) != 0 || statx(b, "", AT_EMPTY_PATH, kWanted, &second) != 0)
    return false;
  // Kernels before 5.8 give no mount.
  const bool knowsMounts = (first.stx_mask & second.stx_mask & STATX_MNT_ID) != 0;
  return first.stx_dev_major == second.stx_dev_major && first.stx_dev_minor == second.stx_dev_minor &&
         first.stx_ino == second.stx_ino && (!knowsMounts || first.stx_mnt_id == second.stx_mnt_id);
}

/// The absolute name that leads from our root to the open folder without a link, or nothing where there is
/// none: a folder of another mount namespace, or one that is gone.
JEXString nameOf(const FileDescriptor& folder) {
  std::array<char, PATH_MAX> text{};
  const JEXString link = "/proc/self/fd/" + std::to_string(folder.get());
  const ssize_t length = readlink(link.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<size_t>(length) == text.size() || text[0] != '/') return {};
  JEXString name(text.data(), length);
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const FileDescriptor named(
      static_cast<int>(syscall(SYS_openat2, AT_FDCWD, name.c_str(), &how, sizeof how)));
  return named && isSameMountedFile(named.get(), folder.get()) ? name : JEXString();
}

std::deque<JEXString> componentsOf(std::string_view path) {
  std::deque<JEXString> components;
  while (!path.empty()) {
    const size_t end = std::min(path.find('/'), path.size());
    if (end > 0 && path.substr(0, end) != ".") components.emplace_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return components;
}

class Walker {
 public:
  explicit Walker(LinkRule rule) : rule_(rule) {}

  Walk run(const JEXString& path) {
    if (path.empty() || !start(path.starts_with('/'))) return std::move(walk_);
    std::deque<JEXString> components = componentsOf(path);
    // A path that ends in a slash or a dot names a folder, which the file writer will refuse.
    const bool namesFolder = path.ends_with('/') || path == "." || path.ends_with("/.");
    if (namesFolder) components.emplace_back(".");
    enterFolderAtOnce(components);
    int links = 0;
    while (!components.empty()) {
      JEXString name = std::move(components.front());
      components.pop_front();
      const bool last = components.empty();
      if (name == "." || name == "..") {
        if (name == ".." && !enter("..")) return std::move(walk_);
        if (last) return reached(".", folderStatus());
        continue;
      }
      if (!last) {
        FileDescriptor folder(openat(walk_.folder.get(), name.c_str(), kOpenComponent | O_DIRECTORY));
        if (folder) {
          walk_.folder = std::move(folder);
          path_.push_back(std::move(name));
          continue;
        }
        if (errno != ENOTDIR) return std::move(walk_);
      } else {
        struct stat status {};
        if (fstatat(walk_.folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) return reached(std::move(name), std::nullopt);
          return std::move(walk_);
        }
        if (!S_ISLNK(status.st_mode)) return reached(std::move(name), status);
      }

      // A link, or no folder. Whatever it is now is what is judged.
      FileDescriptor component(openat(walk_.folder.get(), name.c_str(), kOpenComponent));
      struct stat status {};
      if (!component || fstat(component.get(), &status) != 0) return std::move(walk_);
      if (S_ISLNK(status.st_mode)) {
        if (++links > kMaxLinks) return std::move(walk_);
        if (!mayFollow(status)) return refused();
        // The links of /proc are the kernel's. Some lead where no text could, as /proc/PID/root into another
        // mount namespace, or to what has no name, as a pipe or a deleted file: the kernel resolves them.
        if (isOnProc(component.get())) {
          if (last) return reachedThroughProc(std::move(name), status.st_uid);
          FileDescriptor target(openat(walk_.folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
          if (!target) return std::move(walk_);
          walk_.folder = std::move(target);
          pinned_ = true;
          continue;
        }
        const std::optional<JEXString> text = linkText(component);
        if (!text) return std::move(walk_);
        std::deque<JEXString> rest = componentsOf(*text);
        if (last && text->ends_with('/')) rest.emplace_back(".");
        components.insert(components.begin(), rest.begin(), rest.end());
        if (text->starts_with('/') && !start(true)) return std::move(walk_);
        if (components.empty()) return reached(".", folderStatus());
      } else if (last) {
        return reached(std::move(name), status);
      } else {
        return std::move(walk_);
      }
    }
    return reached(".", folderStatus());
  }

 private:
  bool start(bool fromRoot) {
    if (!fromRoot && path_.empty()) {
      std::array<char, PATH_MAX> working{};
      if (!getcwd(working.data(), working.size())) return false;
      for (JEXString& name : componentsOf(working.data())) path_.push_back(std::move(name));
    } else if (fromRoot) {
      path_.clear();
      pinned_ = false;
    }
    walk_.folder = FileDescriptor(open(fromRoot ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return static_cast<bool>(walk_.folder);
  }

  /// Opens, in one step, the folders before the last component, where no link lies among them.
  void enterFolderAtOnce(std::deque<JEXString>& components) {
    if (components.size() < 2) return;
    JEXString folders;
    for (size_t i = 0; i + 1 < components.size(); ++i) folders.append(components[i]).append("/");
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    FileDescriptor folder(
        static_cast<int>(syscall(SYS_openat2, walk_.folder.get(), folders.c_str(), &how, sizeof how)));
    // A link on the way, a missing folder or an older kernel: the walk goes step by step, and tells which.
    if (!folder) return;
    walk_.folder = std::move(folder);
    // Without links, ".." is the folder before, as written.
    for (size_t i = 0; i + 1 < components.size(); ++i) {
      if (components[i] != "..") {
        path_.push_back(std::move(components[i]));
      } else if (!path_.empty()) {
        path_.pop_back();
      }
    }
    components.erase(components.begin(), components.end() - 1);
  }

  bool enter(const char* name) {
    FileDescriptor folder(openat(walk_.folder.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return false;
    walk_.folder = std::move(folder);
    if (!path_.empty()) path_.pop_back();
    return true;
  }

  std::optional<struct stat> folderStatus() const {
    struct stat status {};
    return fstat(walk_.folder.get(), &status) == 0 ? std::optional(status) : std::nullopt;
  }

  bool mayFollow(const struct stat& link) {
    const uid_t owner = ownerOfLink(link);
    switch (rule_) {
      case LinkRule::Any: return true;
      case LinkRule::Private: return isOursOrRoots(owner);
      case LinkRule::OwnersOnly:
        if (isOursOrRoots(owner)) return true;
        if (owner == kNoOwner || (walk_.linkOwner && *walk_.linkOwner != owner)) return false;
        walk_.linkOwner = owner;
        return true;
      case LinkRule::Public: {
        const std::optional<struct stat> folder = folderStatus();
        return folder && (!isStickyAndOpenToAll(*folder) || owner == geteuid() || owner == folder->st_uid);
      }
    }
    return false;
  }

  static std::optional<JEXString> linkText(const FileDescriptor& link) {
    std::array<char, PATH_MAX> text;
    const ssize_t length = readlinkat(link.get(), "", text.data(), text.size());
    if (length <= 0 || static_cast<size_t>(length) == text.size()) return std::nullopt;
    return JEXString(text.data(), length);
  }

  Walk reached(JEXString name, std::optional<struct stat> status) {
    walk_.end = Walk::End::Reached;
    // Another user's link may lead only to a file of theirs.
    if (walk_.linkOwner && !(status && status->st_uid == *walk_.linkOwner)) return refused();
    walk_.path = pinned_ ? nameOf(walk_.folder) : "/";
    if (!pinned_) {
      for (const JEXString& folder : path_) walk_.path.append(folder).append("/");
    } else if (!walk_.path.empty() && walk_.path != "/") {
      walk_.path += '/';
    }
    if (walk_.path.empty()) {
      // No name of ours leads there.
    } else if (name != ".") {
      walk_.path += name;
    } else if (walk_.path.size() > 1) {
      walk_.path.pop_back();
    }
    walk_.name = std::move(name);
    walk_.status = status;
    return std::move(walk_);
  }

  /// At a link of /proc, whatever it leads to: the file that it holds open, a pipe, a folder.
  Walk reachedThroughProc(JEXString name, uid_t linkOwner) {
    struct stat object {};
    if (fstatat(walk_.folder.get(), name.c_str(), &object, 0) != 0) return std::move(walk_);
    walk_.procLinkOwner = linkOwner;
    return reached(std::move(name), object);
  }

  Walk refused() {
    walk_.end = Walk::End::Refused;
    return std::move(walk_);
  }

  LinkRule rule_;
  Walk walk_;
  std::vector<JEXString> path_;  ///< Of the folder, from the root.
  bool pinned_ = false;          ///< A link of /proc led to the folder, and path_ is no name of it.
};

}  // namespace

bool isOnProc(int descriptor) {
  struct statfs system {};
  return fstatfs(descriptor, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

Walk walkPath(const JEXString& path, LinkRule rule) { return Walker(rule).run(path); }

Walk walkToFolderOf(const JEXString& path, LinkRule rule) {
  return walkPath(path.substr(0, path.rfind('/') + 1) + ".", rule);
}

}  // namespace jex
