#include "base/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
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

/// No file has this owner: chown(2) takes it for "unchanged".
constexpr uid_t kNoOwner = static_cast<uid_t>(-1);

/// Who stands behind a link. One that has several names may have been linked into its folder by anyone, where
/// the system lets users link what is not theirs, and so speaks for no one.
uid_t ownerOf(const struct stat& link) { return link.st_nlink == 1 ? link.st_uid : kNoOwner; }

bool isOursOrRoots(uid_t owner) { return owner == geteuid() || owner == 0; }

bool isStickyAndOpenToAll(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

/// A link of /proc to an open pipe, socket or other object without a name, whose text is no path.
bool isLinkToUnnamedObject(int link, std::string_view text) {
  return !text.starts_with('/') && text.find(':') != text.npos && isOnProc(link);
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
        const std::optional<JEXString> text = linkText(component);
        if (!text) return std::move(walk_);
        if (isLinkToUnnamedObject(component.get(), *text)) {
          struct stat object {};
          if (!last || fstatat(walk_.folder.get(), name.c_str(), &object, 0) != 0) return std::move(walk_);
          return reached(std::move(name), object);
        }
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
    const uid_t owner = ownerOf(link);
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
    walk_.path = "/";
    for (const JEXString& folder : path_) walk_.path.append(folder).append("/");
    if (name != ".") {
      walk_.path += name;
    } else if (walk_.path.size() > 1) {
      walk_.path.pop_back();
    }
    walk_.name = std::move(name);
    walk_.status = status;
    return std::move(walk_);
  }

  Walk refused() {
    walk_.end = Walk::End::Refused;
    return std::move(walk_);
  }

  LinkRule rule_;
  Walk walk_;
  std::vector<JEXString> path_;  ///< Of the folder, from the root.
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
