// The reader of the stash. The input is read as a stash file, and then as the password block of a stash that
// is sealed anew: a password that the reader finds in it must come back from a stash written with it.

#include "base/exception.h"
#include "fuzz/support/harness.h"
#include "fuzz/support/sealing.h"
#include "jexlyr/store/stash.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

/// Empty when the stash is refused.
std::optional<JEXBuffer> passwordIn(const std::string& database) try {
  return JEXBuffer(JEXUtility::parseOIDTable(database).getPassword());
} catch (const JEXDBException&) {
  return std::nullopt;
}

/// The name of a database beside a stash with this content.
std::string databaseWithStash(ByteView stash) {
  const std::string path = scratchFile("fuzz.sth", stash);
  return path.substr(0, path.size() - std::string_view(".sth").size()) + ".kdb";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  passwordIn(databaseWithStash(input));

  const std::string database = databaseWithStash(sealedStash(input));
  const std::optional<JEXBuffer> password = passwordIn(database);
  if (!password) return 0;
  require(sameBytes(password->get(), input.first(password->size())));
  require(JEXUtility::constructOIDTable(database, JEXPasswordEncryptor(password->get())) == 0);
  const std::optional<JEXBuffer> again = passwordIn(database);
  require(again && sameBytes(again->get(), password->get()));
  return 0;
}
