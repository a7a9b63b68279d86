// Every text reader on the same text, and the printer on the extensions that they read.
#include <sstream>

#include "base/text_io.h"
#include "testutils/src/extension_printer.h"
#include "testutils/src/jexasntextrep.h"

using namespace jex;
using namespace JEXASNTextRep;

namespace {

// The type of the result is deduced from the reader's signature, so a new reader of this shape
// needs just one more call. Each call has its own stream and target, and nothing that one reader
// consumes or leaves half filled reaches the next. A JEXException counts as a refusal; any other
// exception escapes and ends the run as a finding.
template <class Target>
void offer(const JEXString& text, void (*reader)(Target&, std::istream&, JEXString&)) {
  std::istringstream in(text);
  JEXString next;
  Target target;
  try {
    reader(target, in, next);
  } catch (const JEXException&) {
  }
}

// Has the signature that offer() expects, so that reading, building and printing run as one reader
// and share its handling of exceptions.
void readAndPrint(JEXASNx509Extensions& extensions, std::istream& in, JEXString& next) {
  std::vector<RawExtension> raw;
  // The readers below work with one word of look-ahead in `next`, which offer() leaves empty, so
  // the first word is fetched here.
  next = JEXUtility::getstring(in);
  // At most one reader succeeds in a pass, and the next pass starts again with the first. The loop
  // ends when all three decline. They append to one vector, so extensions of different kinds end
  // up in a single list.
  while (readExtension(raw, in, next) || readIssuerAltName(raw, in, next) ||
         readAuthorityKeyID(raw, in, next)) {
  }
  JEXASNBuilder::addRawExtensions(extensions, raw);
  std::ostringstream out;
  // The text is thrown away; what matters is that the printer gets through whatever the readers
  // accepted.
  JEXASNBuilder::printExtensions(out, extensions);
}

}  // namespace

// The input is copied into a string once, and each reader sees it from its first character, so the
// order of the calls does not matter. An input that every reader refuses still returns 0, the
// normal result for libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const JEXString text(asText({data, size}));
  offer(text, readObjectID);
  offer(text, readValidity);
  offer(text, readName);
  offer(text, readRSASSAPssParams);
  offer(text, readGeneralSubtrees);
  offer(text, readDistributionPointName);
  offer(text, readAndPrint);
  return 0;
}
