/*
 * Turns ASN.1 strings, identifiers and encodings into texts and bytes for callers. Strings that
 * cannot be shown faithfully as a C string come out as hexadecimal, and the results handed to
 * callers are copies.
 */
#include "records/asn_text.h"

#include "asn1/strings.h"
#include "base/trace.h"

namespace jex {
namespace {

bool isByteText(AsnTag type) {
  return type == AsnTag::PrintableString || type == AsnTag::TeletexString || type == AsnTag::Ia5String ||
         type == AsnTag::Utf8String;
}

/// As a C string, "bank.example\0.evil.example" would pass for the bank.
bool hidesBehindZero(std::string_view text) {
  // "ab\0\0" has only zeros from the first zero on, so nothing is lost; "ab\0c" hides a "c".
  // Without a zero, the search starts at npos and finds nothing.
  return text.find_first_not_of('\0', text.find('\0')) != std::string_view::npos;
}

}  // namespace

JEXString KMLYR_GetAsString(ByteView octets) {
  const JEXTraceScope scope("KMLYR_GetAsString()");
  const std::string_view text = asText(octets);
  return JEXString(text.substr(0, text.find('\0')));
}

JEXString KMLYR_GetAsString(const JEXASNDirectoryString& string) {
  const JEXTraceScope scope("KMLYR_GetAsString()");
  const ByteView octets = string.get_value();
  if (isByteText(string.get_tag()) && !hidesBehindZero(asText(octets))) return KMLYR_GetAsString(octets);

  JEXBuffer scratch;
  // Encodes the whole string, tag and length included, so the hexadecimal text still tells its
  // type.
  return JEXUtility::binaryToHexString(string.get_encoding(scratch));
}

CallerText KMLYR_GetOIDString(const JEXASNObjectID& oid) {
  const JEXTraceScope scope("KMLYR_GetOIDString()");
  return copyText(oid.display());
}

CallerText KMLYR_GetOIDNameString(const JEXASNObjectID& oid) {
  const JEXTraceScope scope("KMLYR_GetOIDNameString()");
  const std::string_view name = oid.display_name();
  return name.empty() ? KMLYR_GetOIDString(oid) : copyText(name);
}

void handOutEncoding(const JEXASNObject& object, uint8_t** der, uint32_t* length) {
  JEXBuffer scratch;
  handOutBytes(object.get_encoding(scratch), der, length);
}

}  // namespace jex
