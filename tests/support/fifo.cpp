#include "support/fifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/file.h"

namespace jex::test {

bool returnsWithoutReader(const std::string& path, const std::function<void()>& call) {
  constexpr auto kPatience = std::chrono::seconds(5);
  constexpr auto kPoll = std::chrono::milliseconds(10);
  std::atomic<bool> returned = false;
  std::atomic<bool> rescued = false;
  std::jthread rescuer([&] {
    for (auto waited = std::chrono::milliseconds(0); waited < kPatience && !returned; waited += kPoll)
      std::this_thread::sleep_for(kPoll);
    if (returned) return;
    rescued = true;
    const FileDescriptor reader(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::array<char, 4096> drained{};
    while (!returned) {
      while (read(reader.get(), drained.data(), drained.size()) > 0) {
      }
      std::this_thread::sleep_for(kPoll);
    }
  });
  call();
  returned = true;
  return !rescued;
}

}  // namespace jex::test
