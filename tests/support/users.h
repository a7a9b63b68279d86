// Other users, for tests of what one user can do to another's files. They exist only as numbers that no user
// or group of the machine has, so the tests add no one, and need root: only root gives files away and becomes
// another. What goes wrong here throws, and so fails the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace jex::test {

struct User {
  uid_t uid;
  gid_t gid;
};

/// The first, second... (from 0) of a few users whose ids, as user and as group, no one on the machine has.
User strangerUser(int which);

/// Gives the file, or the link itself, to `owner`, as if they had made it.
void giveTo(const User& owner, const std::string& path);

/// Makes, in the working folder, "sticky" (mode 01777, which everyone may write, as /tmp) beside "private"
/// (0700), where the tests keep what only we and root may reach.
void makeStickyAndPrivateFolders();

/// Runs `action` in a child process that has become `user`, and answers what it returned. The child shares
/// nothing with the test but its memory at the start, so it reports only through its result (0 to 255).
int runAs(const User& user, const std::function<int()>& action);

/// As runAs(), for a call that might never return: a child that has not ended within `limit` is killed, and
/// the answer is then none.
std::optional<int> runAsWithin(const User& user, std::chrono::milliseconds limit,
                               const std::function<int()>& action);

/// A child process that is `user` and repeats `action` until it is stopped, which its destructor does.
class LoopAs {
 public:
  LoopAs(const User& user, const std::function<void()>& action);
  LoopAs(const LoopAs&) = delete;
  LoopAs& operator=(const LoopAs&) = delete;
  ~LoopAs();

 private:
  pid_t child_;
};

inline constexpr User kRoot{0, 0};

inline constexpr const char* kNeedsRoot = "acts as other users, which only root can do";

}  // namespace jex::test

/// In a test body or SetUp(): skips the test, saying why, when it does not run as root.
#define SKIP_UNLESS_ROOT()                                       \
  do {                                                           \
    if (geteuid() != 0) GTEST_SKIP() << ::jex::test::kNeedsRoot; \
  } while (false)
