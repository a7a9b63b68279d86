// Everyday operations on ASN.1 objects. They throw a failing status as a JEXASNException.
#pragma once

#include "asn1/attributes.h"

namespace jex {

struct JEXASNLabelString;

namespace JEXASNUtility {

/// A copy of the encoding, sensitive if the object is secure. JEXASNObject::get_encoding gives a view.
JEXBuffer getDEREncoding(const JEXASNObject& object);
/// Reads the one value that fills `der`.
void setDEREncoding(ByteView der, JEXASNObject& object);

JEXString getAsString(const JEXASNLabelString& label);
/// The bytes of a UTF8String, as they are.
JEXString getAsString(const JEXASNUTF8String& text);
/// Takes the bytes as they are, so that no label is ever refused or changed on its way to a look-up.
void setUTF8String(JEXASNUTF8String& out, std::string_view text);
/// Takes the contents octets as they stand.
void setASNInteger(JEXASNInteger& out, ByteView contents);
void setASNOctetString(JEXASNOctetString& out, ByteView bytes);

JEXString getRFC2253String(const JEXASNx500Name& name, NonAscii nonAscii = NonAscii::Escaped);
/// See JEXASNx500Name::setRFC2253String. As C, IA5 or UTF8 the text may hold any bytes.
void setRFC2253Name(JEXASNx500Name& name, ByteView text, JEXASNStrRepType representation);
void setRFC2253CName(JEXASNx500Name& name, std::string_view text);

/// The first extension with that identifier, or null.
const JEXASNx509Extension* getExtension(const JEXASNx509Extensions& extensions, const Oid& id);
JEXASNx509Extension* getExtension(JEXASNx509Extensions& extensions, const Oid& id);
const JEXASNx509Extension* getExtension(const JEXASNx509Extensions& extensions, const JEXASNObjectID& id);
/// Fills the extension with the encoding of `value`.
void setExtension(JEXASNx509Extension& extension, const JEXASNObject& value, const Oid& id, bool critical);
/// Appends the extensions of `from`, which displace those of `into` that have their identifiers.
void mergeExtensions(const JEXASNx509Extensions& from, JEXASNx509Extensions& into);
/// Appends the extensions that extensionRequest attributes ask for; other attributes are passed over.
void extensionsFromAttributes(const JEXASNAttributes& attributes, JEXASNx509Extensions& extensions);

}  // namespace JEXASNUtility

void KMLYR_SetDEREncoding(ByteView der, JEXASNObject& object);

/// Copies between any classes whose encodings fit; an absent optional source empties the destination.
JEXASNObject& KMLYR_CopyByDER(JEXASNObject& destination, const JEXASNObject& source);
/// The same, with trace records.
void KMLYR_CopyObject(const JEXASNObject& from, JEXASNObject& to);

}  // namespace jex
