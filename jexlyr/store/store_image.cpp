#include "jexlyr/store/store_image.h"

#include <mutex>

#include "jexlyr/store/lock_wait.h"

namespace jex {
namespace {

// One for all images, as the owner of a string knows nothing else of its image. It is held only for a copy.
std::mutex textMutex;

}  // namespace

uint64_t StoreImage::replace(ByteView content) {
  JEXString next(asText(content));
  const std::scoped_lock lock(textMutex);
  text_->swap(next);
  return ++version_;
}

void StoreImage::lock() {
  waitForLock([this] { return !locked_.exchange(true); });
}

JEXBuffer StoreImage::copyOf(const JEXString& text) {
  const std::scoped_lock lock(textMutex);
  return JEXBuffer(asBytes(text));
}

}  // namespace jex
