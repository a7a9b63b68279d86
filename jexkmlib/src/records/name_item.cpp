#include "records/name_item.h"

#include <ostream>

#include "asn1/name.h"
#include "base/trace.h"
#include "records/asn_text.h"

namespace jex {
namespace {

constexpr struct {
  char* JEXKM_DNItem::*field;
  const Oid& type;
} kAttributeFields[] = {
    {&JEXKM_DNItem::commonName, JEXASNOID::VALUE_CommonName},
    {&JEXKM_DNItem::country, JEXASNOID::VALUE_CountryName},
    {&JEXKM_DNItem::locality, JEXASNOID::VALUE_LocalityName},
    {&JEXKM_DNItem::stateOrProvince, JEXASNOID::VALUE_StateOrProvinceName},
    {&JEXKM_DNItem::postalCode, JEXASNOID::VALUE_PostalCode},
    {&JEXKM_DNItem::emailAddress, JEXASNOID::VALUE_EmailAddress},
    {&JEXKM_DNItem::domainComponent, JEXASNOID::VALUE_DomainComponent},
    {&JEXKM_DNItem::organization, JEXASNOID::VALUE_OrganizationName},
    {&JEXKM_DNItem::organizationalUnit, JEXASNOID::VALUE_OrganizationalUnitName},
};

}  // namespace

RecordPtr<JEXKM_DNItem> KMLYR_GetDNFromAsnName(const JEXASNx500Name& name) {
  const JEXTraceScope scope("KMLYR_GetDNFromAsnName()");
  auto item = newRecord<JEXKM_DNItem>();
  handOutEncoding(name, &item->der, &item->derLen);
  KMLYR_TakeApartDN(name, *item);
  item->dnString = copyText(name.getRFC2253String(NonAscii::Utf8)).release();
  return item;
}

void KMLYR_TakeApartDN(const JEXASNx500Name& name, JEXKM_DNItem& item) {
  const JEXTraceScope scope("KMLYR_TakeApartDN()");
  for (const auto& [field, type] : kAttributeFields) {
    const JEXString text = KMLYR_GetDNString(name, type);
    if (!text.empty()) item.*field = copyText(text).release();
  }
}

JEXString KMLYR_GetDNString(const JEXASNx500Name& name, const Oid& type) {
  const JEXTraceScope scope("KMLYR_GetDNString()");
  JEXString text;
  for (const JEXASNRDN& rdn : name) {
    const char* separator = ", ";
    for (const JEXASNAVA& attribute : rdn) {
      if (attribute.type != type) continue;
      if (!text.empty()) text += separator;
      text += KMLYR_GetAsString(decode<JEXASNDirectoryString>(attribute.value.get_value()));
      separator = " + ";
    }
  }
  return text;
}

std::ostream& KMLYR_DumpDNItem(std::ostream& out, const JEXKM_DNItem& item) {
  if (item.dnString) {
    out << item.dnString << '\n';
    JEXUtility::hexdump(out, asBytes(item.dnString), "dnStr:");
  }
  if (item.commonName) out << "CN=" << item.commonName << '\n';
  if (item.country) out << "C=" << item.country << '\n';
  return out;
}

}  // namespace jex
