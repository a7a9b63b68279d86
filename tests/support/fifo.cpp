#include "support/fifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "base/file.h"

namespace jex::test {

bool returnsUnaided(const std::string& path, const std::function<void()>& call) {
  constexpr auto kPatience = std::chrono::seconds(5);
  constexpr auto kPoll = std::chrono::milliseconds(10);
  constexpr int kPollsWhileOpen = 20;
  std::atomic<bool> returned = false;
  std::atomic<bool> rescued = false;
  std::jthread rescuer([&] {
    for (auto waited = std::chrono::milliseconds(0); waited < kPatience && !returned; waited += kPoll)
      std::this_thread::sleep_for(kPoll);
    if (returned) return;
    rescued = true;
    // A writer that we leave while it still writes must get an error, not a signal that ends the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::array<char, 4096> drained{};
    while (!returned) {
      // Both ends: an open on either side stops waiting, and a full FIFO empties. Closing ours again shows
      // a reader the end of the data.
      const FileDescriptor peer(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
      for (int poll = 0; poll < kPollsWhileOpen && !returned; ++poll) {
        while (read(peer.get(), drained.data(), drained.size()) > 0) {
        }
        std::this_thread::sleep_for(kPoll);
      }
    }
  });
  call();
  returned = true;
  return !rescued;
}

}  // namespace jex::test
