// The text of distinguished names (RFC 2253).
#include <algorithm>
#include <iterator>

#include "asn1/name.h"
#include "asn1/octets.h"

namespace jex {
namespace {

using namespace JEXASNOID;

struct Keyword {
  std::string_view text;
  Oid type;
};

/// A type is written with the first of its keywords, which is the one that other tools write.
constexpr Keyword kKeywords[] = {
    {"CN", VALUE_CommonName},
    {"O", VALUE_OrganizationName},
    {"OU", VALUE_OrganizationalUnitName},
    {"C", VALUE_CountryName},
    {"L", VALUE_LocalityName},
    {"ST", VALUE_StateOrProvinceName},
    {"DC", VALUE_DomainComponent},
    {"emailAddress", VALUE_EmailAddress},
    {"street", VALUE_StreetAddress},
    {"postalCode", VALUE_PostalCode},
    {"serialNumber", VALUE_SerialNumber},
    {"title", VALUE_Title},
    {"SN", VALUE_Surname},
    {"GN", VALUE_GivenName},
    {"UID", VALUE_UserId},
    {"mail", VALUE_Mail},
    {"name", VALUE_Name},
    {"initials", VALUE_Initials},
    {"generationQualifier", VALUE_GenerationQualifier},
    {"dnQualifier", VALUE_DnQualifier},
    {"pseudonym", VALUE_Pseudonym},
    {"description", VALUE_Description},
    {"businessCategory", VALUE_BusinessCategory},
    {"organizationIdentifier", VALUE_OrganizationIdentifier},
    {"unstructuredName", VALUE_UnstructuredName},
    {"jurisdictionL", VALUE_JurisdictionLocality},
    {"jurisdictionST", VALUE_JurisdictionStateOrProvince},
    {"jurisdictionC", VALUE_JurisdictionCountry},
    {"EMAIL", VALUE_EmailAddress},
    {"E", VALUE_EmailAddress},
    {"T", VALUE_Title},
    {"PC", VALUE_PostalCode},
    {"S", VALUE_StateOrProvinceName},
    {"SP", VALUE_StateOrProvinceName},
};

constexpr std::string_view kAlwaysEscaped = ",+\"\\<>;";
constexpr std::string_view kAlsoEscapable = "=# ";
constexpr std::string_view kSeparators = ",;+";

bool isOneOf(char c, std::string_view characters) { return characters.find(c) != std::string_view::npos; }

JEXString upperHex(ByteView bytes) { return JEXUtility::toUpper(JEXUtility::binaryToHexString(bytes)); }

void appendEscaped(JEXString& out, std::string_view value, NonAscii nonAscii) {
  for (size_t index = 0; index < value.size(); ++index) {
    const char c = value[index];
    const auto byte = static_cast<uint8_t>(c);
    if (byte < ' ' || byte == 0x7F || (byte > 0x7F && nonAscii == NonAscii::Escaped)) {
      out += '\\' + upperHex({&byte, 1});
      continue;
    }
    const bool first = index == 0;
    const bool last = index + 1 == value.size();
    if (isOneOf(c, kAlwaysEscaped) || (c == '#' && first) || (c == ' ' && (first || last))) out += '\\';
    out += c;
  }
}

void appendAttribute(JEXString& out, const JEXASNAVA& attribute, NonAscii nonAscii) {
  const Keyword* const keyword =
      std::find_if(std::begin(kKeywords), std::end(kKeywords),
                   [&](const Keyword& known) { return attribute.type == known.type; });
  const bool named = keyword != std::end(kKeywords);
  out += named ? JEXString(keyword->text) : attribute.type.display();
  out += '=';
  if (JEXString text; named && attribute.get_value_UTF8(text) == AsnStatus::Ok) {
    appendEscaped(out, text, nonAscii);
  } else {
    out += '#' + upperHex(attribute.value.get_value());
  }
}

AsnStatus setType(JEXASNObjectID& type, std::string_view keyword) {
  for (const Keyword& known : kKeywords) {
    if (JEXUtility::equalsIgnoringCase(keyword, known.text) ||
        JEXUtility::equalsIgnoringCase(keyword, oid2string(known.type.contents()))) {
      type.set_value(known.type);
      return AsnStatus::Ok;
    }
  }
  constexpr std::string_view kOidPrefix = "OID.";
  if (JEXUtility::toUpper(keyword).starts_with(kOidPrefix)) keyword.remove_prefix(kOidPrefix.size());
  const bool dotted = keyword.find_first_not_of("0123456789.") == std::string_view::npos;
  return dotted ? type.set_value(keyword) : AsnStatus::InvalidName;
}

class NameParser {
 public:
  explicit NameParser(std::string_view text) : rest_(text) {}

  bool parse(JEXASNx500Name& name) {
    skipBlanks();
    if (rest_.empty()) return true;
    do {
      JEXASNRDN& rdn = *name.add_child_before();
      do {
        if (!parseAttribute(*rdn.add_child_before())) return false;
        skipBlanks();
      } while (take('+'));
    } while (take(',') || take(';'));
    return rest_.empty();
  }

 private:
  bool parseAttribute(JEXASNAVA& attribute) {
    const std::string_view keyword = JEXUtility::trim(takeUntil("="));
    if (!take('=') || setType(attribute.type, keyword) != AsnStatus::Ok) return false;
    skipBlanks();

    if (take('#')) {
      const std::string_view digits = JEXUtility::trim(takeUntil(kSeparators));
      return digits.size() % 2 == 0 && JEXUtility::isHexString(digits) &&
             attribute.value.read_all(JEXUtility::hexStringToBinary(digits)) == AsnStatus::Ok;
    }
    JEXString value;
    return (take('"') ? parseQuoted(value) : parsePlain(value)) &&
           attribute.set_value_b6404(value) == AsnStatus::Ok;
  }

  bool parseQuoted(JEXString& value) {
    do {
      value += takeUntil("\"\\");
      if (take('"')) return true;
    } while (take('\\') && parseEscape(value));
    return false;
  }

  /// Blanks before the separator belong to the value only when they are escaped.
  bool parsePlain(JEXString& value) {
    for (;;) {
      const std::string_view run = takeUntil(",;+\"\\");
      if (!take('\\')) {
        value += run.substr(0, run.find_last_not_of(' ') + 1);
        return true;
      }
      value += run;
      if (!parseEscape(value)) return false;
    }
  }

  /// What follows a backslash.
  bool parseEscape(JEXString& value) {
    if (const JEXBuffer byte = JEXUtility::hexStringToBinary(rest_.substr(0, 2)); !byte.empty()) {
      value += asText(byte);
      rest_.remove_prefix(2);
      return true;
    }
    if (rest_.empty() || !(isOneOf(rest_[0], kAlwaysEscaped) || isOneOf(rest_[0], kAlsoEscapable)))
      return false;
    value += rest_[0];
    rest_.remove_prefix(1);
    return true;
  }

  bool take(char c) {
    if (!rest_.starts_with(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  std::string_view takeUntil(std::string_view stops) {
    const std::string_view taken = rest_.substr(0, rest_.find_first_of(stops));
    rest_.remove_prefix(taken.size());
    return taken;
  }

  void skipBlanks() { rest_.remove_prefix(std::min(rest_.find_first_not_of(' '), rest_.size())); }

  std::string_view rest_;
};

}  // namespace

JEXString JEXASNx500Name::getRFC2253String(NonAscii nonAscii) const {
  JEXString text;
  for (size_t rdnIndex = size(); rdnIndex-- > 0;) {
    const JEXASNRDN& rdn = (*this)[rdnIndex];
    for (size_t index = rdn.size(); index-- > 0;) {
      if (!text.empty()) text += index + 1 == rdn.size() ? ',' : '+';
      appendAttribute(text, rdn[index], nonAscii);
    }
  }
  return text;
}

AsnStatus JEXASNx500Name::setRFC2253String(std::string_view text) {
  JEXASNx500Name parsed;
  if (!NameParser(text).parse(parsed)) return AsnStatus::InvalidName;
  JEXBuffer encoding;
  JEX_ASN_TRY(parsed.write(encoding));
  return read_all(encoding);
}

}  // namespace jex
