// A text as the value of a field must become that one attribute. As a dnString it must be refused, or give a
// name whose own text gives the same attributes again.
#include <cstdlib>
#include <set>

#include "asn1/hex_escapes.h"
#include "records/jexkmrfc1485.h"
#include "records/name_text.h"

using namespace jex;

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

JEXASNx500Name nameOf(char* JEXKM_DNItem::*field, JEXString text) {
  JEXKM_DNItem record{};
  record.*field = text.data();
  JEXASNx500Name name;
  KMLYR_BuildName(&record, name);
  return name;
}

/// Units are gathered and empty values dropped, so neither order nor those can be compared.
std::multiset<JEXString> attributesOf(const JEXASNx500Name& name) {
  std::multiset<JEXString> attributes;
  for (const JEXASNRDN& rdn : name) {
    for (const JEXASNAVA& attribute : rdn) {
      JEXString value;
      if (attribute.get_value_UTF8(value) != AsnStatus::Ok) value = asText(attribute.value.get_value());
      if (!value.empty()) attributes.insert(attribute.type.display() + '=' + value);
    }
  }
  return attributes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLongestField = 923;
  const JEXString text = JEXString(asText({data, size})).c_str();
  if (RDNSeq* sequence = nullptr; ParseRDNSeq(text.c_str(), &sequence) == RdnResult::Ok) FreeRDNSeq(sequence);

  if (!KMLYR_IsEmptyString(text.c_str()) && text.size() <= kLongestField) {
    const std::multiset attributes = attributesOf(nameOf(&JEXKM_DNItem::commonName, text));
    require(attributes.size() == 1);
    require(!isUtf8(text) || attributes.contains("2.5.4.3=" + JEXUtility::hexDecode(text)));
  }

  JEXASNx500Name name;
  try {
    name = nameOf(&JEXKM_DNItem::dnString, text);
  } catch (int) {
    return 0;
  }
  const std::multiset attributes = attributesOf(name);
  require(attributes.empty() ||
          attributes == attributesOf(nameOf(&JEXKM_DNItem::dnString, name.getRFC2253String(NonAscii::Utf8))));
  return 0;
}
