// An index from hashes to objects that live elsewhere.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace jex {

/// Hashes to pointers, several of them to a hash, in one array with open addressing: a table of a hundred
/// thousand items is indexed without an allocation for each entry, with one cache miss for most entries, and
/// dropped at once.
template <class T>
class HashIndex {
 public:
  /// Makes room for `count` entries, so that adding them moves nothing.
  void reserve(size_t count) {
    if (!fits(count)) rebuild(count);
  }

  void insert(size_t hash, const T* object) {
    if (!fits(used_ + 1)) rebuild(live_ + 1);
    size_t at = home(hash);
    while (slots_[at].object) at = next(at);
    if (slots_[at].isEmpty()) ++used_;
    slots_[at] = {hash, object};
    ++live_;
  }

  /// Ignores an entry that it does not hold.
  void erase(size_t hash, const T* object) noexcept {
    if (slots_.empty()) return;
    for (size_t at = home(hash); !slots_[at].isEmpty(); at = next(at)) {
      if (slots_[at].object == object && slots_[at].hash == hash) {
        slots_[at] = {kGone, nullptr};
        --live_;
        return;
      }
    }
  }

  /// Calls `visit` with each object under the hash, in no order.
  template <class Visit>
  void forEach(size_t hash, Visit visit) const {
    if (slots_.empty()) return;
    for (size_t at = home(hash); !slots_[at].isEmpty(); at = next(at)) {
      if (slots_[at].object && slots_[at].hash == hash) visit(slots_[at].object);
    }
  }

 private:
  /// The hash of a slot without an object: one that was never used, or one whose entry was erased, which a
  /// search must pass over.
  static constexpr size_t kEmpty = 0;
  static constexpr size_t kGone = 1;
  /// The most that may be used, in quarters of the slots: probes stay short.
  static constexpr size_t kMostQuarters = 3;
  static constexpr size_t kFewestSlots = 16;

  struct Slot {
    size_t hash = kEmpty;
    const T* object = nullptr;
    bool isEmpty() const { return !object && hash == kEmpty; }
  };

  bool fits(size_t used) const { return used * 4 <= slots_.size() * kMostQuarters; }
  /// Fibonacci hashing spreads hashes that differ only in their high bits.
  size_t home(size_t hash) const { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> shift_); }
  size_t next(size_t at) const { return (at + 1) & (slots_.size() - 1); }

  /// Into twice the slots that `count` entries need, so that the next rebuild is many insertions away.
  void rebuild(size_t count) {
    const size_t size = std::bit_ceil(std::max(kFewestSlots, count * 2));
    std::vector<Slot> previous = std::exchange(slots_, std::vector<Slot>(size));
    shift_ = 64 - std::countr_zero(size);
    used_ = live_ = 0;
    for (const Slot& slot : previous) {
      if (slot.object) insert(slot.hash, slot.object);
    }
  }

  std::vector<Slot> slots_;
  int shift_ = 64;
  size_t used_ = 0;  ///< Slots that are not empty.
  size_t live_ = 0;  ///< Slots with an object.
};

}  // namespace jex
