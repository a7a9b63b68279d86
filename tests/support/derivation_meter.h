// Counts the key derivations of this test program as they reach libcrypto, and the iterations that they ask.
// They are still done in full.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jex::test {

struct Derivations {
  size_t count = 0;
  uint64_t iterations = 0;
};

/// What has been derived since it was made, by any thread.
class DerivationMeter {
 public:
  DerivationMeter();
  Derivations read() const;

 private:
  Derivations start_;
};

}  // namespace jex::test
