// Blocks that are meant for a caller, who releases them with JEXKM_Free(). Whatever allocates here throws
// std::bad_alloc, and then leaves its outputs alone.
#pragma once

#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

#include "base/buffer.h"
#include "jexkm/runtime.h"

namespace jex {

struct CallerFree {
  void operator()(void* block) const noexcept { JEXKM_Free(block); }
};

/// Owns a caller's block until `release()` hands it out.
template <class T>
using CallerPtr = std::unique_ptr<T, CallerFree>;
using CallerText = CallerPtr<char>;

/// `count` zeroed elements of a plain type.
template <class T>
requires std::is_trivial_v<T> CallerPtr<T[]> newCallerArray(size_t count) {
  CallerPtr<T[]> block(static_cast<T*>(JEXKM_Calloc(count, sizeof(T))));
  if (!block) throw std::bad_alloc();
  return block;
}

/// A zero-terminated copy. Into a record's field: `item->label = copyText(label).release()`.
CallerText copyText(std::string_view text);

/// Copies bytes into a block of exactly their length and hands it out, to a caller's outputs or to the fields
/// of a record: `handOutBytes(der, &item->der, &item->derLen)`. No bytes give null and 0.
void handOutBytes(ByteView bytes, uint8_t** data, uint32_t* length);
void handOutBytes(ByteView bytes, char** data, uint32_t* length);

/// Zeroes those of a caller's outputs that are given, so that no failure leaves them undefined.
template <class... Outputs>
void clearOutputs(Outputs*... outputs) noexcept {
  ((outputs ? void(*outputs = {}) : void()), ...);
}

/// A caller's (pointer, length) input, in which null counts as empty.
inline ByteView bytesOrEmpty(const void* data, size_t length) noexcept {
  return data ? ByteView(static_cast<const uint8_t*>(data), length) : ByteView();
}

/// Wipes and releases a block. Does nothing if it is null or `length` is 0.
void SecureFree(void* block, size_t length) noexcept;

/// Adds a line feed and `line` to the caller's text `*target`, or starts that text with `line`. When memory
/// is short the text is released and `*target` is null.
void KMLYR_AppendString(char** target, const char* line) noexcept;

}  // namespace jex
