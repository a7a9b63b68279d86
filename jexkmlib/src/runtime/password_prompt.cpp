// Asking for a password on the controlling terminal.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "base/file.h"
#include "base/scope_exit.h"
#include "runtime/frame.h"
#include "runtime/memory.h"

namespace jex {
namespace {

/// A second prompt at the same time would take the first one's silence for the setting to restore.
constinit std::mutex promptMutex;

/// A failed read gives nothing, because the part of a password that came before it is no password.
JEXBuffer readLine(const FileDescriptor& terminal) {
  JEXBuffer line = JEXBuffer::secret();
  for (uint8_t character = 0;;) {
    const ssize_t got = read(terminal.get(), &character, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0 || character == '\n') return line;
    if (line.size() < JEXKM_MAX_TYPED_PASSWORD_LENGTH) line.append(character);
  }
}

JEXBuffer readLineWithoutEcho(const FileDescriptor& terminal, std::string_view prompt) {
  termios saved{};
  if (tcgetattr(terminal.get(), &saved) != 0) return {};
  termios silent = saved;
  silent.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
  if (tcsetattr(terminal.get(), TCSAFLUSH, &silent) != 0) return {};
  const ScopeExit restore([&] {
    static_cast<void>(terminal.writeAll(asBytes("\n")));
    while (tcsetattr(terminal.get(), TCSAFLUSH, &saved) != 0 && errno == EINTR) continue;
  });
  return terminal.writeAll(asBytes(prompt)) ? readLine(terminal) : JEXBuffer();
}

CallerText ReadPasswordFromTerminal(std::string_view prompt) {
  const std::scoped_lock lock(promptMutex);
  std::array<char, L_ctermid> path{};
  const FileDescriptor terminal(open(ctermid(path.data()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal) return nullptr;

  // Either signal would leave the terminal without echo.
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  const ScopeExit unblock([&] { pthread_sigmask(SIG_SETMASK, &previous, nullptr); });

  const JEXBuffer line = readLineWithoutEcho(terminal, prompt);
  return line.empty() ? nullptr : copyText(asText(line));
}

}  // namespace
}  // namespace jex

using namespace jex;

char* JEXKM_GetPassword(const char* prompt) {
  CallerText password;
  exportEntry("JEXKM_GetPassword", [&] {
    password = ReadPasswordFromTerminal(textOrEmpty(prompt));
    return JEXKM_OK;
  });
  return password.release();
}
