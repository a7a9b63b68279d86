// Readers of ASN.1 values in brace-structured text:
//
//     { NotBefore= 2024 1 31 23 59 59  NotAfter= +30 DAY }
//
// Keywords and braces are tokens between white space, and match exactly. A reader takes its value from the
// stream and leaves the token after it in `next`, which is empty at the end of the input. Text that cannot be
// read throws GeneralError::Unusable, and the target keeps what had been set.
#pragma once

#include <iosfwd>

#include "asn1/parameters.h"
#include "testutils/src/jexasnbuilder.h"

namespace jex::JEXASNTextRep {

bool isHexToken(std::string_view token);

/// True for a token that begins with "y" or "Y".
bool readBoolean(std::istream& in, JEXString& next);
/// Like the numbers of a time, it must not be the very end of the input.
uint64_t readUnsigned(std::istream& in, JEXString& next);
/// One or more tokens, each padded at its front to whole bytes.
JEXBuffer readHexOctets(std::istream& in, JEXString& next);

/// A name, or numbers between dots, commas or white space. An arc that is negative or beyond 32 bits throws
/// GeneralError::InvalidArgument.
void readObjectID(JEXASNObjectID& id, std::istream& in, JEXString& next);
/// The same, appended as 32-bit numbers in the machine's byte order.
std::istream& readOIDArcs(JEXBuffer& arcs, std::istream& in, JEXString& next);
/// A name only; one that is unknown throws JEXASNException.
void readNamedOID(JEXASNObjectID& id, std::istream& in, JEXString& next);

/// year month day hour minute second, which make a UTCTime; or +n SEC, +n HR or +n DAY from now.
void readTime(JEXASNTarnTime& time, std::istream& in, JEXString& next);
/// { [NotBefore= time] [NotAfter= time] }; the defaults are now, and five years from now.
void readValidity(JEXASNValidity& validity, std::istream& in, JEXString& next);

// A value of Type= C or IA5 is the rest of its line, without enclosing double quotes; one of BMP, UNIV or
// UTF8 is hexadecimal octets. Items in <> come in any order and number.

/// { Choice= word [OID= identifier] Type= word Value= value }; the choices are OtherName (which needs the
/// OID), RFC822Name, DNSName, DirectoryName, UniformResID, IPAddress and RegisteredID.
void readGeneralName(GeneralNameSpec& spec, std::istream& in, JEXString& next);
/// { <GeneralName= name> <Critical= boolean> }
void readGeneralNames(AltNameSpec& spec, std::istream& in, JEXString& next);
/// { <GeneralSubtree= { <GeneralName= name> <Minimum= octets> <Maximum= octets> }> }
void readGeneralSubtrees(JEXASNGeneralSubtrees& subtrees, std::istream& in, JEXString& next);
/// { FullName= names }
void readDistributionPointName(JEXASNDistributionPointName& name, std::istream& in, JEXString& next);
/// { Type= word Value= value }; the value is RFC 2253 text, and Type= IA5 makes every attribute an IA5String.
void readName(JEXASNx500Name& name, std::istream& in, JEXString& next);
/// { Hash= name MaskGen= name SaltLength= bits TrailerField= number }
void readRSASSAPssParams(JEXASNRSASSAPssParms& parameters, std::istream& in, JEXString& next);

// These append one extension if `next` holds their keyword. Otherwise they read nothing and answer false, so
// that a token can be offered to each in turn.

/// Extension= { <OID= identifier> <Value= octets> <Critical= boolean> }
bool readExtension(std::vector<RawExtension>& extensions, std::istream& in, JEXString& next);
/// IssuerAltName= names
bool readIssuerAltName(std::vector<RawExtension>& extensions, std::istream& in, JEXString& next);
/// AuthorityKeyID= { <KeyID= octets> <AuthorityID= { <GeneralName= name> }> <AuthorityCertNum= octets>
/// <Critical= boolean> }
bool readAuthorityKeyID(std::vector<RawExtension>& extensions, std::istream& in, JEXString& next);

}  // namespace jex::JEXASNTextRep
