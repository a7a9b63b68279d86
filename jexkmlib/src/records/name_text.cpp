#include "records/name_text.h"

#include <algorithm>
#include <cstring>

#include "asn1/hex_escapes.h"
#include "asn1/utility.h"
#include "runtime/frame.h"

namespace jex {
namespace {

using namespace std::string_view_literals;

constexpr size_t kLongestFields = 923;

const char* keywordOf(NameAttribute type) {
  switch (type) {
    case NameAttribute::CommonName: return "CN";
    case NameAttribute::Country: return "C";
    case NameAttribute::Locality: return "L";
    case NameAttribute::StateOrProvince: return "ST";
    case NameAttribute::Organization: return "O";
    case NameAttribute::OrganizationalUnit: return "OU";
    case NameAttribute::PostalCode: return "POSTALCODE";
    case NameAttribute::EmailAddress: return "EMAIL";
    case NameAttribute::DomainComponent: return "DC";
    case NameAttribute::Title: return "T";
    case NameAttribute::Street: return "STREET";
  }
  return nullptr;
}

/// The attributes of which a record's field holds a list.
bool isListed(std::string_view keyword) { return keyword == "OU" || keyword == "DC"; }

bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == text.npos; }

/// Writes the value so that nothing in it can end it. Every backslash is doubled but the one of "\+".
void appendValue(JEXString& out, std::string_view value) {
  const bool quoted = NeedQuoteCheck(value.data(), value.size());
  if (quoted) out += '"';
  for (; !value.empty(); value.remove_prefix(1)) {
    const char c = value.front();
    if (c == '"' || (c == '\\' && !value.starts_with("\\+"))) out += '\\';
    out += c == '\0' ? "\\00"sv : value.substr(0, 1);
  }
  if (quoted) out += '"';
}

/// Doubles the backslashes that appendValue() left single, which a reader of RFC 2253 would drop.
JEXString strictText(std::string_view text) {
  JEXString strict;
  for (bool escaped = false; const char c : text) {
    if (escaped && c == '+') strict += '\\';
    strict += c;
    escaped = !escaped && c == '\\';
  }
  return strict;
}

int convertFields(const JEXKM_DNItem& dn, JEXString& out) {
  const std::pair<const char*, NameAttribute> fields[] = {
      {dn.commonName, NameAttribute::CommonName},
      {dn.organizationalUnit, NameAttribute::OrganizationalUnit},
      {dn.organization, NameAttribute::Organization},
      {dn.locality, NameAttribute::Locality},
      {dn.stateOrProvince, NameAttribute::StateOrProvince},
      {dn.postalCode, NameAttribute::PostalCode},
      {dn.country, NameAttribute::Country},
      {dn.emailAddress, NameAttribute::EmailAddress},
      {dn.domainComponent, NameAttribute::DomainComponent},
  };
  size_t length = 0;
  for (const auto& [field, type] : fields) length += KMLYR_IsEmptyString(field) ? 0 : std::strlen(field);
  if (length > kLongestFields) return JEXKM_ERR_NUMBER_SIZE;

  for (const auto& [field, type] : fields) {
    std::vector<JEXString> values;
    if (isListed(keywordOf(type))) {
      KMLYR_GetOUArray(values, field);
    } else {
      values.emplace_back(textOrEmpty(field));
    }
    for (const JEXString& value : values) {
      KMLYR_AppendNameStringByType(JEXUtility::hexDecode(value).c_str(), type, out, !out.empty());
    }
  }
  return out.empty() ? JEXKM_ERR_INVALID_DN_INPUT : JEXKM_OK;
}

/// One attribute of a dnString.
struct Component {
  JEXString keyword;
  JEXString value;
  bool encoded;    ///< The value is "#" and an encoding in hexadecimal.
  char separator;  ///< What stood before it: "+" within an RDN, else ",".
};

/// Where the first of `characters` stands that no backslash escapes, or the end of the text.
size_t findUnescaped(std::string_view text, std::string_view characters, size_t from) {
  while (from < text.size() && characters.find(text[from]) == characters.npos)
    from += text[from] == '\\' ? 2 : 1;
  return std::min(from, text.size());
}

/// The length of the quoted value that begins the text, with its quotes; 0 when there is none.
size_t quotedLength(std::string_view text) {
  if (!text.starts_with('"')) return 0;
  const size_t closing = findUnescaped(text, "\"", 1);
  if (closing == text.size()) return 0;
  const size_t next = text.find_first_not_of(' ', closing + 1);
  return next == text.npos || text[next] == ',' || text[next] == '+' ? closing + 1 : 0;
}

/// Tells the "+" of "CN=a+OU=b" from that of "O=A+B", by the text after it.
bool beginsWithKeyword(std::string_view text) {
  const size_t end = text.find_first_of("=,;+");
  return end != text.npos && text[end] == '=' &&
         JEXASNx500Name().setRFC2253String(JEXString(text.substr(0, end)) + "=x") == AsnStatus::Ok;
}

size_t valueLength(std::string_view text) {
  size_t end = findUnescaped(text, ",+", quotedLength(text));
  while (end < text.size() && text[end] == '+' && !beginsWithKeyword(text.substr(end + 1))) {
    end = findUnescaped(text, ",+", end + 1);
  }
  return end;
}

/// The value without its quotes and escapes. A backslash that escapes nothing stays only in a listed
/// attribute.
JEXString plainValue(std::string_view keyword, std::string_view text) {
  constexpr std::string_view kEscapable = ",=+<>#;\\\" ";
  if (const size_t quoted = quotedLength(text); quoted != 0 && isBlank(text.substr(quoted))) {
    text = text.substr(1, quoted - 2);
  }
  JEXString value;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      value += text[i];
    } else if (const JEXBuffer byte = JEXUtility::hexStringToBinary(text.substr(i + 1, 2)); !byte.empty()) {
      value += asText(byte);
      i += 2;
    } else if (i + 1 < text.size() && kEscapable.find(text[i + 1]) != kEscapable.npos) {
      value += text[++i];
    } else if (isListed(keyword)) {
      value += '\\';
    }
  }
  return value;
}

/// Tells "#0500", a value given by its encoding (RFC 2253, 2.4), from a text such as "#1".
bool isEncoded(std::string_view text) {
  return text.starts_with('#') && text.size() % 2 == 1 && JEXUtility::isHexString(text.substr(1)) &&
         JEXASNAny().read_all(JEXUtility::hexStringToBinary(text.substr(1))) == AsnStatus::Ok;
}

std::vector<Component> splitComponents(std::string_view text) {
  std::vector<Component> components;
  for (char separator = ',';;) {
    const size_t equals = text.find('=');
    if (equals == text.npos) break;
    const JEXString keyword = JEXUtility::toUpper(JEXUtility::trim(text.substr(0, equals)));
    text.remove_prefix(equals + 1);
    const size_t length = valueLength(text);
    const std::string_view written = text.substr(0, length);
    if (JEXString value = plainValue(keyword, written); !isBlank(written) && !value.empty()) {
      components.push_back({keyword, std::move(value), isEncoded(written), separator});
      separator = '+';
    }
    if (length == text.size()) break;
    if (text[length] == ',') separator = ',';
    text.remove_prefix(length + 1);
  }
  return components;
}

void appendComponent(JEXString& out, const Component& component) {
  const std::string_view keyword = component.keyword == "PC" ? "POSTALCODE"sv : component.keyword;
  if (component.keyword != "CN" && component.keyword != "PC" && !isListed(keyword)) traceDetail("", keyword);

  if (!out.empty()) out += component.separator;
  out.append(keyword) += '=';
  if (component.encoded) {
    out += component.value;
  } else {
    appendValue(out, component.value);
  }
}

}  // namespace

void KMLYR_BuildName(const JEXKM_DNItem* dn, JEXASNx500Name& name) {
  const JEXTraceScope scope("KMLYR_BuildName()");
  JEXString text;
  throwIfFailed(KMLYR_ConvertDNItemTo2253String(dn, text));
  try {
    JEXASNUtility::setRFC2253Name(name, asBytes(strictText(text)), JEXASNStrRepType::UTF8);
  } catch (const JEXASNException& refusal) {
    KMLYR_DumpException(refusal);
    if (!text.empty()) traceDetail("", text);
    throw int{JEXKM_ERR_INVALID_DN_INPUT};
  }
  if (name.size() == 0) throw int{JEXKM_ERR_INVALID_DN_INPUT};
}

int KMLYR_ConvertDNItemTo2253String(const JEXKM_DNItem* dn, JEXString& out) {
  const JEXTraceScope scope("KMLYR_ConvertDNItemTo2253String()");
  if (!dn) return JEXKM_ERR_NULL_PARAMETER;
  out.clear();
  if (KMLYR_IsEmptyString(dn->dnString)) return convertFields(*dn, out);
  KMLYR_ConvertDNStringTo2253String(out, dn->dnString);
  return JEXKM_OK;
}

void KMLYR_ConvertDNStringTo2253String(JEXString& out, std::string_view in) {
  const JEXTraceScope scope("KMLYR_ConvertDNStringTo2253String()");
  const std::vector<Component> components = splitComponents(in);
  // An attribute that shares its RDN with another stays there.
  const auto isGathered = [&](size_t i) {
    return isListed(components[i].keyword) && components[i].separator == ',' &&
           (i + 1 == components.size() || components[i + 1].separator == ',');
  };
  std::vector<std::string_view> gathered;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string_view keyword = components[i].keyword;
    if (!isGathered(i)) {
      appendComponent(out, components[i]);
    } else if (std::ranges::find(gathered, keyword) == gathered.end()) {
      gathered.push_back(keyword);
      for (size_t later = i; later < components.size(); ++later) {
        if (components[later].keyword == keyword && isGathered(later))
          appendComponent(out, components[later]);
      }
    }
  }
}

void KMLYR_GetOUArray(std::vector<JEXString>& values, const char* field) {
  JEXString value;
  for (std::string_view rest = textOrEmpty(field); !rest.empty(); rest.remove_prefix(1)) {
    if (rest.front() == ',') {
      values.push_back(std::exchange(value, {}));
      continue;
    }
    if (rest.starts_with("\\,") || rest.starts_with("\\\\")) rest.remove_prefix(1);
    value += rest.front();
  }
  if (!value.empty()) values.push_back(std::move(value));
}

void KMLYR_AppendNameString(const char* value, const char* keyword, JEXString& out, bool withSeparator,
                            const char* separator) {
  if (KMLYR_IsEmptyString(value)) return;
  if (withSeparator) out += separator;
  if (!keyword) throw int{JEXKM_ERR_DN_TAG_NULL};
  out.append(keyword) += '=';
  appendValue(out, value);
}

void KMLYR_AppendNameStringByType(const char* value, NameAttribute type, JEXString& out, bool withSeparator) {
  KMLYR_AppendNameString(value, keywordOf(type), out, withSeparator);
}

bool KMLYR_IsEmptyString(const char* text) { return isBlank(textOrEmpty(text)); }

bool NeedQuoteCheck(const char* value, size_t length) {
  if (!value) throw JEXException(GeneralError::InvalidArgument);
  const std::string_view text(value, length);
  return text.find_first_of("+,=\"<>#;\r\n") != text.npos || text.starts_with(' ') || text.ends_with(' ');
}

}  // namespace jex
