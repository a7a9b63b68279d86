// Distinguished names as records.
#pragma once

#include <iosfwd>

#include "base/text.h"
#include "records/jexkmdat.h"

namespace jex {

class JEXASNx500Name;
class Oid;

RecordPtr<JEXKM_DNItem> KMLYR_GetDNFromAsnName(const JEXASNx500Name& name);

/// Fills the nine fields of single attribute types.
void KMLYR_TakeApartDN(const JEXASNx500Name& name, JEXKM_DNItem& item);

/// The values of one attribute type in the order of the encoding, joined by " + " within an RDN and by ", "
/// between RDNs.
JEXString KMLYR_GetDNString(const JEXASNx500Name& name, const Oid& type);

/// For debugging.
std::ostream& KMLYR_DumpDNItem(std::ostream& out, const JEXKM_DNItem& item);

}  // namespace jex
