// The allocator behind every block that is handed to a caller.
#pragma once

#include <cstddef>

namespace jex {

/// These answer null when memory is short, and never for a size of 0.
void* jex_malloc(size_t size) noexcept;
void* jex_calloc(size_t count, size_t size) noexcept;
void* jex_realloc(void* block, size_t size) noexcept;
char* jex_strdup(const char* text) noexcept;
void jex_free(void* block) noexcept;

/// A memset that the compiler cannot drop, for wiping secrets.
void jex_memset(void* block, int value, size_t size) noexcept;

}  // namespace jex
