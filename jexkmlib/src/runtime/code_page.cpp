// Converting a caller's text between the code pages of the network and of the host.

#include <cstring>

#include "base/text.h"
#include "base/trace.h"
#include "jexkm/runtime.h"

namespace jex {
namespace {

void convertInPlace(char* buffer, int length, std::string_view (*convert)(std::string_view)) {
  if (!buffer || length <= 0) return;
  const std::string_view text(buffer, strnlen(buffer, length));
  const std::string_view converted = convert(text);
  std::memmove(buffer, converted.data(), std::min(converted.size(), text.size()));
}

void KMLYR_E2A(char* buffer, int length) {
  const JEXTraceScope scope("KMLYR_E2A()");
  convertInPlace(buffer, length, JEXUtility::netStringToHostString);
}

void KMLYR_A2E(char* buffer, int length) {
  const JEXTraceScope scope("KMLYR_A2E()");
  convertInPlace(buffer, length, JEXUtility::hostStringToNetString);
}

}  // namespace
}  // namespace jex

using namespace jex;

void JEXKM_E2A(char* buffer, int length) {
  const JEXTraceScope scope("JEXKM_E2A");
  KMLYR_E2A(buffer, length);
}

void JEXKM_A2E(char* buffer, int length) {
  const JEXTraceScope scope("JEXKM_A2E");
  KMLYR_A2E(buffer, length);
}
