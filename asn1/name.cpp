#include "asn1/name.h"

#include <ostream>

#include "asn1/octets.h"
#include "asn1/writer.h"

namespace jex {
namespace {

using namespace JEXASNOID;

/// RFC 5280, 7.1, without the tables of Unicode: lower-case ASCII, and single blanks between words.
JEXString foldForMatching(std::string_view text) {
  JEXString folded;
  for (const char c : JEXUtility::trim(text)) {
    if (c != ' ' && (c < '\t' || c > '\r')) {
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (!folded.ends_with(' ')) {
      folded += ' ';
    }
  }
  return folded;
}

void addCanonical(DerWriter& writer, const JEXASNAVA& attribute) {
  writer.nest(AsnTag::Sequence, [&] {
    writer.add(AsnTag::ObjectId, attribute.type.get_contents());
    if (JEXString text; attribute.get_value_UTF8(text) == AsnStatus::Ok) {
      writer.add(AsnTag::Utf8String, asBytes(foldForMatching(text)));
    } else {
      writer.add_encoded(attribute.value.get_value());
    }
  });
}

}  // namespace

AsnStatus JEXASNAVA::get_value_UTF8(JEXString& text) const {
  if (!value.is_present()) return AsnStatus::NoValue;
  const AsnElement string = JEXASNCBuffer(value.get_value()).take();
  if (!string.constructed) return stringToUtf8(string.tag, string.contents, text);
  JEXBuffer joined;
  JEX_ASN_TRY(string.append_octets(joined));
  return stringToUtf8(string.tag, joined, text);
}

AsnStatus JEXASNAVA::set_value_b6404(std::string_view text) {
  if (!type.is_present()) return AsnStatus::NoValue;
  JEXString utf8(text);
  if (!isUtf8(text)) JEX_ASN_TRY(stringToUtf8(AsnTag::TeletexString, asBytes(text), utf8));

  const bool wantsIa5 = type == VALUE_EmailAddress || type == VALUE_Mail || type == VALUE_DomainComponent;
  const AsnTag plainType = wantsIa5 ? AsnTag::Ia5String : AsnTag::PrintableString;
  JEXBuffer encoding;
  DerWriter(encoding).add(fitsStringType(utf8, plainType) ? plainType : AsnTag::Utf8String, asBytes(utf8));
  return value.read_all(encoding);
}

int JEXASNx500Name::compare(const JEXASNx500Name& other) const {
  if (is_encoding_valid() && sameBytes(get_encoding(), other.get_encoding())) return 0;
  if (size() != other.size()) return size() < other.size() ? -1 : 1;
  return canonical().compare(other.canonical());
}

JEXBuffer JEXASNx500Name::canonical() const {
  JEXBuffer bytes;
  bytes.reserve(get_encoding().size());
  DerWriter writer(bytes);
  for (const JEXASNRDN& rdn : *this) {
    const size_t start = writer.open(AsnTag::Set, true);
    for (const JEXASNAVA& attribute : rdn) addCanonical(writer, attribute);
    if (rdn.size() > 1) writer.sort_from(start);
    writer.close(start);
  }
  return bytes;
}

void JEXASNx500Name::dump(std::ostream& out) const { out << getRFC2253String(); }

}  // namespace jex
