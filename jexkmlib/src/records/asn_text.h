// ASN.1 values as the texts and byte strings of the interface's records.
#pragma once

#include "base/text.h"
#include "runtime/memory.h"

namespace jex {

class JEXASNDirectoryString;
class JEXASNObject;
class JEXASNObjectID;

/// The bytes before the first zero byte.
JEXString KMLYR_GetAsString(ByteView octets);

/// The octets of a PrintableString, TeletexString, IA5String or UTF8String, unconverted. Any other string is
/// the hexadecimal text of its DER, and so is one that would lose more than zeros by ending at a zero byte.
JEXString KMLYR_GetAsString(const JEXASNDirectoryString& string);

/// The dotted form.
CallerText KMLYR_GetOIDString(const JEXASNObjectID& oid);
/// The name, or the dotted form of an identifier that has none.
CallerText KMLYR_GetOIDNameString(const JEXASNObjectID& oid);

/// As handOutBytes(), with the object's encoding.
void handOutEncoding(const JEXASNObject& object, uint8_t** der, uint32_t* length);

}  // namespace jex
