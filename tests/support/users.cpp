#include "support/users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "base/file.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

std::optional<User> findUser(const std::string& name) {
  const passwd* entry = getpwnam(name.c_str());
  return entry ? std::optional<User>({entry->pw_uid, entry->pw_gid}) : std::nullopt;
}

}  // namespace

User systemUser(const std::string& name) {
  if (geteuid() != 0) throw std::runtime_error("this test adds users and must run as root");
  // Test programs run in parallel and may add the same user at once, or find the user database locked.
  constexpr int kTries = 20;
  constexpr unsigned kPauseMilliseconds = 100;
  std::string failure;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (const auto user = findUser(name)) return *user;
    failure =
        tryCommand("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + name).output;
    if (const auto user = findUser(name)) return *user;
    jex_sleep(kPauseMilliseconds);
  }
  throw std::runtime_error("cannot add the user " + name + ": " + failure);
}

void giveTo(const User& owner, const std::string& path) {
  if (lchown(path.c_str(), owner.uid, owner.gid) != 0) throw std::runtime_error("cannot give away " + path);
}

int runAs(const User& user, const std::function<int()>& action) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    const bool became = setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
    constexpr int kCannotBecome = 255;
    _exit(became ? action() : kCannotBecome);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    throw std::runtime_error("the child of another user did not end normally");
  return WEXITSTATUS(status);
}

}  // namespace jex::test
