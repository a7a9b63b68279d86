#include "support/users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace jex::test {
namespace {

/// Far above the ids that systems hand out, and below those of user namespaces' overflow (65534).
constexpr uid_t kFirstCandidate = 61000;
constexpr uid_t kLastCandidate = 64999;

bool isTaken(uid_t id) { return getpwuid(id) != nullptr || getgrgid(static_cast<gid_t>(id)) != nullptr; }

constexpr int kCannotBecome = 255;

/// In a child, for good: the user, its group and no other groups.
bool become(const User& user) {
  return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
         setresuid(user.uid, user.uid, user.uid) == 0;
}

}  // namespace

User strangerUser(int which) {
  int skipped = 0;
  for (uid_t id = kFirstCandidate; id <= kLastCandidate; ++id) {
    if (isTaken(id)) continue;
    if (skipped++ == which) return {id, static_cast<gid_t>(id)};
  }
  throw std::runtime_error("every candidate id is taken");
}

void giveTo(const User& owner, const std::string& path) {
  if (lchown(path.c_str(), owner.uid, owner.gid) != 0) throw std::runtime_error("cannot give away " + path);
}

int runAs(const User& user, const std::function<int()>& action) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    _exit(become(user) ? action() : kCannotBecome);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    throw std::runtime_error("the child of another user did not end normally");
  return WEXITSTATUS(status);
}

std::optional<int> runAsWithin(const User& user, std::chrono::milliseconds limit,
                               const std::function<int()>& action) {
  constexpr auto kPoll = std::chrono::milliseconds(10);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    _exit(become(user) ? action() : kCannotBecome);
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(kPoll);
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return std::nullopt;
  }
  if (ended != child || !WIFEXITED(status))
    throw std::runtime_error("the child of another user did not end normally");
  return WEXITSTATUS(status);
}

LoopAs::LoopAs(const User& user, const std::function<void()>& action) : child_(fork()) {
  if (child_ < 0) throw std::runtime_error("cannot fork");
  if (child_ == 0) {
    if (!become(user)) _exit(kCannotBecome);
    for (;;) action();
  }
}

LoopAs::~LoopAs() {
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
}

void makeStickyAndPrivateFolders() {
  for (const auto& [folder, mode] : {std::pair{"sticky", 01777}, {"private", 0700}}) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(mode));
  }
}

}  // namespace jex::test
