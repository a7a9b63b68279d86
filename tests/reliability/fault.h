#pragma once

#include <cstddef>

namespace jex::test {

/// While it lives, the n-th use of a resource fails, counted from 1. One thread only.
class Fault {
 public:
  enum class Resource {
    Memory,  ///< An allocation: ours, libcrypto's or SQLite's.
    Disk,    ///< A write, a sync, or a rename or link.
  };

  struct Kind {
    const char* name;
    Resource resource;
    bool lasts;  ///< Every later use fails too, those of the cleaning up included.
  };

  /// With `n` 0 it only counts.
  Fault(Kind kind, size_t n);
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;
  ~Fault();

  size_t uses() const { return uses_; }

  /// Counts one use. Where that is to fail, it sets errno as the system would.
  static bool strikes(Resource resource);

  /// Keeps the test's own work from being counted.
  class Pause {
   public:
    Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
    ~Pause();

   private:
    Fault* paused_;
  };

 private:
  Kind kind_;
  size_t n_;
  size_t uses_ = 0;
};

}  // namespace jex::test
