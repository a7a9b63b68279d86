/*
 * Runs the password prompt in a forked child whose terminal is the slave side of a
 * pseudo-terminal, while the parent acts as user and screen on the master side. The parent waits
 * for the prompt, checks that echo is off, types, and collects the exit status. The answer comes
 * back through a file, since the child shares no memory with the test.
 */
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <csignal>

#include "base/file.h"
#include "runtime/memory.h"
#include "support/library.h"

namespace jex::test {
namespace {

/// A child process prompts on a pseudo-terminal, and leaves what it was given in the file "answer".
class PasswordPrompt : public InWorkspace {
 protected:
  void SetUp() override {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    keyboard_ = FileDescriptor(master);
    terminal_ = FileDescriptor(slave);
  }

  /// Answers the child's wait status.
  int promptAndType(const std::string& keys) {
    const pid_t child = fork();
    if (child == 0) {
      // A disposition of "ignore" would be inherited across fork, and the interrupt test could not
      // end the child.
      signal(SIGINT, SIG_DFL);
      // Makes the slave the child's controlling terminal and its standard streams, so a typed
      // Ctrl-C raises SIGINT there.
      if (login_tty(terminal_.get()) != 0) _exit(1);
      const CallerText password(JEXKM_GetPassword("100%s sure? "));
      writeText("answer", password ? password.get() : "(null)");
      _exit(0);
    }
    EXPECT_EQ(screenUntil("? "), "100%s sure? ");
    // The prompt is already on the screen, so echo has to be off before the prompt is written.
    EXPECT_FALSE(localModes() & ECHO);
    EXPECT_TRUE(keyboard_.writeAll(asBytes(keys)));
    EXPECT_EQ(screenUntil("\n"), "\r\n") << "nothing that was typed is shown";
    int status = -1;
    waitpid(child, &status, 0);
    return status;
  }

  tcflag_t localModes() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(terminal_.get(), &settings), 0);
    return settings.c_lflag;
  }

 private:
  std::string screenUntil(std::string_view end) const {
    constexpr int kPatienceMs = 60'000;
    std::string shown;
    pollfd waiting{keyboard_.get(), POLLIN, 0};
    char character = 0;
    // Reading single characters stops exactly at the end mark and leaves later output for the next
    // call. A timeout or a closed terminal returns what was shown so far.
    while (!shown.ends_with(end) && poll(&waiting, 1, kPatienceMs) == 1 &&
           read(waiting.fd, &character, 1) == 1) {
      shown += character;
    }
    return shown;
  }

  FileDescriptor keyboard_;
  FileDescriptor terminal_;
};

TEST_F(PasswordPrompt, ReadsALineUnseenAndRestoresTheEcho) {
  const tcflag_t before = localModes();
  ASSERT_TRUE(before & ECHO);
  // Blanks around the text are kept, 300 characters are cut to 256, and both an empty line and end
  // of input (Ctrl-D) give null.
  const std::pair<std::string, std::string> cases[] = {{" pässword \n", " pässword "},
                                                       {std::string(300, 'x') + "\n", std::string(256, 'x')},
                                                       {"\n", "(null)"},
                                                       {"\x04", "(null)"}};
  for (const auto& [keys, answer] : cases) {
    EXPECT_EQ(promptAndType(keys), 0);
    EXPECT_EQ(readText("answer"), answer);
    EXPECT_EQ(localModes(), before);
  }
}

TEST_F(PasswordPrompt, HoldsAnInterruptBackUntilTheEchoIsRestored) {
  // The newline after Ctrl-C completes the line; the child must then still die of SIGINT, with
  // echo on again.
  const int status = promptAndType("\x03\n");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(localModes() & ECHO);
}

TEST(PasswordPromptDeathTest, GivesNothingWithoutATerminal) {
  // setsid leaves the child without a controlling terminal. The status is 0 just when setsid
  // worked and the prompt gave null.
  EXPECT_EXIT(_exit(setsid() < 0 || JEXKM_GetPassword("? ") != nullptr), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace jex::test
