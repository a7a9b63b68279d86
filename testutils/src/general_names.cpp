/*
 * Fills general names from plain octets, as the alternative name extensions need them. The choice
 * decides how the octets are read: as a string, a distinguished name, an address or an array of
 * arcs. The helpers answer false for a combination they do not support, and the public functions
 * turn that into an exception. An otherName goes its own way because it needs a type identifier
 * besides the value.
 */
#include <cstring>

#include "asn1/utility.h"
#include "testutils/src/jexasnbuilder.h"

namespace jex::JEXASNBuilder {
namespace {

/// False for a string type that does not exist.
bool setString(JEXASNIA5String& string, ByteView value, GeneralNameStringType type) {
  switch (type) {
    case GeneralNameStringType::C:
    case GeneralNameStringType::IA5:
    case GeneralNameStringType::BMP:
    case GeneralNameStringType::Universal:
    case GeneralNameStringType::UTF8: check(string.set_text(value, type)); return true;
  }
  // There is no default case, so a number cast to the enumeration ends up here.
  return false;
}

/// False for an alternative or a string type that cannot be set from one value.
bool setAlternative(JEXASNGeneralName& name, ByteView value, GeneralNameChoice choice,
                    GeneralNameStringType type) {
  // Selected before the choice is examined, so a refused one has already changed `name`.
  check(name.select(choice));
  switch (choice) {
    case JEXASNGeneralName::kRfc822Name: return setString(*name.rfc822Name, value, type);
    case JEXASNGeneralName::kDnsName: return setString(*name.dNSName, value, type);
    case JEXASNGeneralName::kUniformResourceIdentifier:
      return setString(*name.uniformResourceIdentifier, value, type);
    case JEXASNGeneralName::kDirectoryName:
      JEXASNUtility::setRFC2253Name(*name.directoryName, value, type);
      return true;
    case JEXASNGeneralName::kIpAddress: name.iPAddress->set_value(value); return true;
    case JEXASNGeneralName::kRegisteredId: setArcs(*name.registeredID, value); return true;
    default: return false;
  }
}

bool setOtherName(JEXASNOtherName& name, const GeneralNameSpec& spec) {
  JEXASNUtility::setDEREncoding(spec.oidDER, name.typeId);
  // X.509 wraps the value of an otherName in an explicit tag [0], whose encoding is then assigned
  // as a whole.
  JEXASNExplicit<JEXASNIA5String, kContextSpecific, 0> value;
  if (!setString(*value, spec.value, spec.stringType)) return false;
  name.value.assign(value);
  return true;
}

}  // namespace

void setGeneralName(JEXASNGeneralName& name, ByteView value, GeneralNameChoice choice,
                    GeneralNameStringType stringType) {
  if (!setAlternative(name, value, choice, stringType))
    throw JEXException(GeneralError::InvalidArgument, "name");
}

void setGeneralNameFromSpec(JEXASNGeneralName& name, const GeneralNameSpec& spec) {
  const bool isSet = spec.choice == JEXASNGeneralName::kOtherName
                         ? setOtherName(*name.otherName, spec)
                         : setAlternative(name, spec.value, spec.choice, spec.stringType);
  if (!isSet) throw JEXException(GeneralError::InvalidArgument);
}

void addGeneralNames(JEXASNGeneralNames& names, const AltNameSpec& spec) {
  // The element joins the list before it is filled; if a name is refused, it and the ones before
  // it remain.
  for (const GeneralNameSpec& name : spec.names) setGeneralNameFromSpec(addElement(names), name);
}

void setArcs(JEXASNObjectID& id, ByteView arcs) {
  // The division drops an incomplete arc: 10 octets give two numbers, and 8 octets are copied.
  std::vector<uint32_t> numbers(arcs.size() / sizeof(uint32_t));
  // Copied because the octets may not be aligned for 32-bit access. An empty input is skipped,
  // since its pointers may be null.
  if (!numbers.empty()) std::memcpy(numbers.data(), arcs.data(), numbers.size() * sizeof(uint32_t));
  check(id.set_value(numbers));
}

}  // namespace jex::JEXASNBuilder
