/*
 * Translates between identifiers and names by walking one table in order, so the first match wins.
 * The table is built from oid_table.def, which also defines the constants in the header, so the
 * two cannot drift apart.
 */
#include "asn1/oid.h"

#include "base/text.h"

namespace jex::JEXASNOID {
namespace {

struct NamedOid {
  Oid oid;
  std::string_view name;
};

constexpr NamedOid kNamedOids[] = {
#define JEX_OID(constant, name, ...) {constant, name},
#include "asn1/oid_table.def"
#undef JEX_OID
};

}  // namespace

const Oid* string2oid(std::string_view name) {
  for (const NamedOid& known : kNamedOids) {
    if (JEXUtility::equalsIgnoringCase(known.name, name)) return &known.oid;
  }
  return nullptr;
}

std::string_view oid2string(ByteView contents) {
  for (const NamedOid& known : kNamedOids) {
    if (known.oid.matches(contents)) return known.name;
  }
  return {};
}

}  // namespace jex::JEXASNOID
