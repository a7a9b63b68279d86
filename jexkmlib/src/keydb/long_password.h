// A database may be protected by no more than the first 128 bytes of the password that its owner knows.
#pragma once

#include <cstring>

#include "base/buffer.h"
#include "jexkm/errors.h"

namespace jex {

inline constexpr size_t kCutPasswordLength = 128;

/// The code of `attempt(password)`; if that fails with a long password, and not for lack of memory, the code
/// of one more attempt with its first bytes. The password may be null.
template <class Attempt>
int tryWholeThenCut(const char* password, Attempt attempt) {
  const int code = attempt(password);
  if (code == JEXKM_OK || code == JEXKM_ERR_MEMORY_ALLOCATE) return code;
  if (!password || std::strlen(password) <= kCutPasswordLength) return code;

  JEXBuffer cut = JEXBuffer::secret(asBytes({password, kCutPasswordLength}));
  cut.append(uint8_t{0});
  return attempt(asText(cut).data());
}

}  // namespace jex
