// The check of a key ring's password, and the trial of the shorter forms that older programs cut it to. The
// input is a choice, a password and the rest of a file. The file's header is made for the form of the
// password that the choice names, or else taken from the input; a file with nothing after it gets an end too,
// and must then open, with that form left in the buffer.

#include <array>

#include "fuzz/support/harness.h"
#include "fuzz/support/ring_file.h"
#include "keyring/jexkmwebdb.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

/// As the conversions give it: room for the longest password that they take.
constexpr size_t kPasswordRoom = 129;
/// The forms that a choice names: the whole, then each of the old lengths; the next value, none.
constexpr size_t kForms = 1 + std::size(kOldPasswordLengths);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  requireOk(JEXKM_Init());
  const size_t choice = data[0] % (kForms + 1);
  ByteView rest(data + 2, size - 2);
  const ByteView given = rest.first(std::min<size_t>(data[1], rest.size()));
  rest = rest.subspan(given.size());
  const std::string password(asText(given).substr(0, asText(given).find('\0')));

  std::array<char, kPasswordRoom> buffer{};
  if (choice == kForms) {
    const char* path = ringFileWith(rest);
    accepted(WebDb_TryPasswords(path, password.c_str(), buffer));
    accepted(WebDb_IsPasswordRequired(path));
    return 0;
  }

  const size_t length = choice == 0 ? buffer.size() - 1 : kOldPasswordLengths[choice - 1];
  const std::string form = password.substr(0, length);
  JEXBuffer file = ringHeader(form);
  file.append(rest);
  if (rest.empty()) file.append(ringEnd(form, file));
  const char* path = ringFileWith(file);
  const int code = WebDb_TryPasswords(path, password.c_str(), buffer);
  accepted(WebDb_IsPasswordRequired(path));
  if (!rest.empty()) return 0;
  requireOk(code);
  require(std::string_view(buffer.data()) == form);
  return 0;
}
