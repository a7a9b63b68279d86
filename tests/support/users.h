// Other users of the machine, for tests of what one user can do to another's files. The tests run as root.
// What goes wrong here throws, and so fails the test.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace jex::test {

struct User {
  uid_t uid;
  gid_t gid;
};

/// A user without a home or a shell, added to the machine when it has none of that name. Throws when the
/// test does not run as root or the user cannot be added.
User systemUser(const std::string& name);

/// Gives the file, or the link itself, to `owner`, as if they had made it.
void giveTo(const User& owner, const std::string& path);

/// Runs `action` in a child process that has become `user`, and answers what it returned. The child shares
/// nothing with the test but its memory at the start, so it reports only through its result (0 to 255).
int runAs(const User& user, const std::function<int()>& action);

}  // namespace jex::test
