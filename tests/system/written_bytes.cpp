#include "system/written_bytes.h"

#include <dlfcn.h>
#include <unistd.h>

namespace jex::test {
namespace {

std::string* recording = nullptr;

template <class... Place>
ssize_t recordAndPassOn(const char* function, int file, const void* data, size_t size, Place... place) {
  if (recording) recording->append(static_cast<const char*>(data), size);
  const auto next =
      reinterpret_cast<ssize_t (*)(int, const void*, size_t, Place...)>(dlsym(RTLD_NEXT, function));
  return next(file, data, size, place...);
}

}  // namespace

WrittenBytes::WrittenBytes() { recording = &bytes_; }
WrittenBytes::~WrittenBytes() { recording = nullptr; }

}  // namespace jex::test

using jex::test::recordAndPassOn;

// These take the place of the C library's, for the shared objects too.
ssize_t write(int file, const void* data, size_t size) { return recordAndPassOn("write", file, data, size); }

ssize_t pwrite(int file, const void* data, size_t size, off_t offset) {
  return recordAndPassOn("pwrite", file, data, size, offset);
}

ssize_t pwrite64(int file, const void* data, size_t size, off64_t offset) {
  return recordAndPassOn("pwrite64", file, data, size, offset);
}
