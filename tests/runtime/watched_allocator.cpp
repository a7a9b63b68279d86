// Stands before the companion's allocator in this test program.

#include "watched_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/memory.h"

namespace jex {
namespace {

// Null while no test watches; the functions below then only allocate and free.
test::WatchedAllocator* watcher = nullptr;

}  // namespace

// Only one may live at a time, because the constructor replaces the pointer and the destructor
// clears it unconditionally.
test::WatchedAllocator::WatchedAllocator() { watcher = this; }
test::WatchedAllocator::~WatchedAllocator() { watcher = nullptr; }

void* jex_calloc(size_t count, size_t size) noexcept {
  if (watcher && watcher->exhausted) return nullptr;
  // std::calloc may return null for zero bytes, which would look like exhaustion.
  void* block = std::calloc(std::max<size_t>(count, 1), std::max<size_t>(size, 1));
  if (watcher && block) watcher->live[block] = count * size;
  return block;
}

void* jex_malloc(size_t size) noexcept { return jex_calloc(size, 1); }

void jex_free(void* block) noexcept {
  if (watcher && watcher->live.contains(block)) {
    // The content must be searched before std::free, over the size that was asked for.
    const std::string_view content(static_cast<char*>(block), watcher->live[block]);
    const std::string secret(watcher->kSecretLength, watcher->kSecret);
    if (content.find(secret) != content.npos) ++watcher->secretsReleased;
    watcher->live.erase(block);
  }
  std::free(block);
}

}  // namespace jex
