#pragma once

#include <sstream>

#include "asn1/utility.h"
#include "base/text_io.h"
#include "support/workspace.h"
#include "testutils/src/jexasntextrep.h"

namespace jex::test {

/// What a reader makes of the text, all of which it must take.
template <class Target, class Result>
Target fromText(Result (*reader)(Target&, std::istream&, JEXString&), const std::string& text) {
  std::istringstream in(text + "\n");
  JEXString next;
  Target target;
  reader(target, in, next);
  EXPECT_EQ(next, "") << text;
  return target;
}

/// Offers each keyword of the text to the readers of extensions.
inline void readExtensions(std::vector<RawExtension>& extensions, std::istream& in, JEXString& next) {
  using namespace JEXASNTextRep;
  next = JEXUtility::getstring(in);
  while (readExtension(extensions, in, next) || readIssuerAltName(extensions, in, next) ||
         readAuthorityKeyID(extensions, in, next)) {
  }
}

inline std::string hexOf(const JEXASNObject& object) {
  return JEXUtility::binaryToHexString(JEXASNUtility::getDEREncoding(object));
}

}  // namespace jex::test
