/*
 * Wraps the C heap so that a request for zero bytes still gets a one-byte block, and null can only
 * mean failure.
 */
#include "base/memory.h"

#include <cstdlib>
#include <cstring>

namespace jex {

void* jex_malloc(size_t size) noexcept { return std::malloc(size ? size : 1); }

void* jex_calloc(size_t count, size_t size) noexcept {
  return count && size ? std::calloc(count, size) : std::calloc(1, 1);
}

// With size 0, realloc could free the block and answer null, which a caller would take for failure
// and free it again.
void* jex_realloc(void* block, size_t size) noexcept { return std::realloc(block, size ? size : 1); }

char* jex_strdup(const char* text) noexcept {
  const size_t size = std::strlen(text) + 1;
  void* copy = jex_malloc(size);
  return static_cast<char*>(copy ? std::memcpy(copy, text, size) : nullptr);
}

void jex_free(void* block) noexcept { std::free(block); }

void jex_memset(void* block, int value, size_t size) noexcept {
  if (size == 0) return;
  std::memset(block, value, size);
  // Claims to read memory through the pointer, so the stores above count as used.
  asm volatile("" : : "r"(block) : "memory");
}

}  // namespace jex
