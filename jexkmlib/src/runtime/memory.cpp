/*
 * Allocates and fills blocks that callers later release. The internal helpers throw on shortage
 * and give up ownership only at the end, while the exported functions pass straight to the base
 * allocator.
 */
#include "runtime/memory.h"

#include <cstring>
#include <utility>

#include "base/memory.h"
#include "base/trace.h"

namespace jex {
namespace {

// The limit lets handOut() narrow the length: 4294967296 bytes would otherwise be reported as 0.
template <class Byte>
CallerPtr<Byte> newBlock(size_t size) {
  // The interface counts bytes in 32 bits.
  CallerPtr<Byte> block(size <= UINT32_MAX ? static_cast<Byte*>(JEXKM_Malloc(size)) : nullptr);
  if (!block) throw std::bad_alloc();
  return block;
}

template <class Byte>
void handOut(ByteView bytes, Byte** data, uint32_t* length) {
  // Throws, if at all, before either output is written.
  CallerPtr<Byte> block = bytes.empty() ? nullptr : newBlock<Byte>(bytes.size());
  if (block) std::memcpy(block.get(), bytes.data(), bytes.size());
  *data = block.release();
  *length = static_cast<uint32_t>(bytes.size());
}

}  // namespace

CallerText copyText(std::string_view text) {
  // The extra byte is for the terminator: "abc" takes 4 bytes, and an empty text still gets a
  // block.
  CallerText copy = newBlock<char>(text.size() + 1);
  *std::copy(text.begin(), text.end(), copy.get()) = '\0';
  return copy;
}

void handOutBytes(ByteView bytes, uint8_t** data, uint32_t* length) { handOut(bytes, data, length); }
void handOutBytes(ByteView bytes, char** data, uint32_t* length) { handOut(bytes, data, length); }

void SecureFree(void* block, size_t length) noexcept {
  if (!block || length == 0) return;
  // Must come before the release, after which the block may no longer be touched.
  jex_memset(block, 0, length);
  JEXKM_Free(block);
}

void KMLYR_AppendString(char** target, const char* line) noexcept {
  const JEXTraceScope scope("KMLYR_AppendString()");
  if (!target || !line) return;
  // Takes the old text over first, so `*target` is already null if an allocation fails. "a" and
  // then "b" give "a\nb". The old text lives until the return, so `line` may even point into it.
  const CallerText old(std::exchange(*target, nullptr));
  try {
    *target = copyText(old ? JEXString(old.get()) + '\n' + line : line).release();
  } catch (const std::bad_alloc&) {  // The null target says so.
  }
}

}  // namespace jex

using namespace jex;

void* JEXKM_Malloc(size_t size) {
  const JEXTraceScope scope("JEXKM_Malloc");
  return jex_malloc(size);
}

void* JEXKM_Calloc(size_t count, size_t size) {
  const JEXTraceScope scope("JEXKM_Calloc");
  return jex_calloc(count, size);
}

void* JEXKM_Realloc(void* block, size_t size) {
  const JEXTraceScope scope("JEXKM_Realloc");
  return jex_realloc(block, size);
}

char* JEXKM_Strdup(const char* text) {
  const JEXTraceScope scope("JEXKM_Strdup");
  return text ? jex_strdup(text) : nullptr;
}

void JEXKM_Free(void* block) {
  const JEXTraceScope scope("JEXKM_Free");
  jex_free(block);
}
