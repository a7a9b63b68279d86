#pragma once

#include <cstddef>
#include <map>

namespace jex::test {

/// While it lives, it sees every block that the library allocates for a caller. One thread only.
class WatchedAllocator {
 public:
  WatchedAllocator();
  WatchedAllocator(const WatchedAllocator&) = delete;
  WatchedAllocator& operator=(const WatchedAllocator&) = delete;
  ~WatchedAllocator();

  /// The byte of which a test makes its secrets.
  static constexpr unsigned char kSecret = 0x5E;
  static constexpr size_t kSecretLength = 16;

  std::map<void*, size_t> live;
  int secretsReleased = 0;  ///< Blocks that still held a secret when they were released.
  bool exhausted = false;   ///< Makes every allocation fail.
};

}  // namespace jex::test
