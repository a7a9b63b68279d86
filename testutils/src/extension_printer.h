// Extensions as indented text, for diagnosis.
#pragma once

#include <iosfwd>

#include "asn1/extensions.h"

namespace jex::JEXASNBuilder {

/// An extension of an unknown type is dumped in hexadecimal. A value that does not decode ends the printout
/// with a JEXException of the ASN.1 status.
void printExtensions(std::ostream& out, const JEXASNx509Extensions& extensions);

/// One line. Answers 0, or -1 for an iPAddress that is neither 4 nor 16 octets long.
int printGeneralName(std::ostream& out, const JEXASNGeneralName& name);
/// An empty line follows each name.
void printGeneralNames(std::ostream& out, const JEXASNGeneralNames& names);
void printGeneralSubtrees(std::ostream& out, const JEXASNGeneralSubtrees& subtrees);

}  // namespace jex::JEXASNBuilder
