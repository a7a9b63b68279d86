// A text from which a certificate is made. As the value of a field it must become that one attribute. As a
// dnString it must be refused, or give a name whose own text gives the same attributes again. It is also
// tried as each text of an extension, and as a serial number.

#include <set>

#include "asn1/hex_escapes.h"
#include "asn1/utility.h"
#include "fuzz/support/harness.h"
#include "records/jexkmrfc1485.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

ByteView somePublicKey() {
  static const JEXBuffer key = [] {
    Out<JEXKM_KeyItem> item;
    requireOk(JEXKM_GetDefaultKeyItem(authority(), &item.record));
    const JEXKM_CertItem& certificate = *item->certList->item;
    return JEXBuffer(ByteView(certificate.subjectPublicKeyInfoDer, certificate.subjectPublicKeyInfoDerLen));
  }();
  return key;
}

/// The subject of the certificate that is issued for the text, if one is.
std::optional<JEXASNx500Name> nameOf(char* JEXKM_DNItem::*field, JEXString text) {
  JEXKM_DNItem subject{};
  subject.*field = text.data();
  const ByteView key = somePublicKey();
  OutBytes issued;
  if (!accepted(JEXKM_IssueCertWithSubjectInfoSig(authority(), &subject, key.data(), key.size(), nullptr,
                                                  JEXKM_CERT_V3, nullptr, 0, 1, JEXKM_SIG_BY_KEY, nullptr,
                                                  false, &issued.data, &issued.length))) {
    return std::nullopt;
  }
  Out<JEXKM_CertItem> item;
  requireOk(JEXKM_ExtractCertItem(issued.data, issued.length, &item.record));
  return decode<JEXASNx500Name>(ByteView(item->subject->der, item->subject->derLen));
}

/// Units are gathered and empty values dropped, so neither order nor those can be compared.
std::multiset<JEXString> attributesOf(const std::optional<JEXASNx500Name>& name) {
  std::multiset<JEXString> attributes;
  if (!name) return attributes;
  for (const JEXASNRDN& rdn : *name) {
    for (const JEXASNAVA& attribute : rdn) {
      JEXString value;
      if (attribute.get_value_UTF8(value) != AsnStatus::Ok) value = asText(attribute.value.get_value());
      if (!value.empty()) attributes.insert(attribute.type.display() + '=' + value);
    }
  }
  return attributes;
}

void tryAsFields(const JEXString& text) {
  constexpr size_t kLongestField = 923;
  const std::multiset attributes = attributesOf(nameOf(&JEXKM_DNItem::commonName, text));
  if (text.find_first_not_of(' ') != text.npos && text.size() <= kLongestField) {
    require(attributes.size() == 1);
    require(!isUtf8(text) || attributes.contains("2.5.4.3=" + JEXUtility::hexDecode(text)));
  }
  nameOf(&JEXKM_DNItem::organizationalUnit, text);
}

void tryAsName(const JEXString& text) {
  const std::optional name = nameOf(&JEXKM_DNItem::dnString, text);
  const std::multiset attributes = attributesOf(name);
  require(attributes.empty() || attributes == attributesOf(nameOf(&JEXKM_DNItem::dnString,
                                                                  name->getRFC2253String(NonAscii::Utf8))));
  if (RDNSeq* sequence = nullptr; ParseRDNSeq(text.c_str(), &sequence) == RdnResult::Ok) FreeRDNSeq(sequence);
}

void tryAsExtensionsAndSerial(const JEXString& text) {
  using Item = JEXKM_CertExtensionsItem;
  for (const auto field :
       {&Item::basicConstraintsCA, &Item::subjectAltNameEmail, &Item::subjectAltNameIp,
        &Item::subjectAltNameDns, &Item::keyUsage, &Item::extendedKeyUsage, &Item::certificatePolicies}) {
    Item extensions{};
    extensions.*field = text.c_str();
    OutBytes request;
    accepted(JEXKM_ReCreateCertReqWithExtensions(authority(), "authority", JEXKM_SIG_BY_KEY, &extensions,
                                                 &request.data, &request.length));
  }
  OutBytes crl;
  accepted(JEXKM_RevokeCert(authority(), nullptr, 0, nullptr, 0, nullptr, 0, asBytes(text).data(),
                            text.size(), 1, JEXKM_SIG_BY_KEY, nullptr, nullptr, 0, nullptr, 0, false,
                            &crl.data, &crl.length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const JEXString text = JEXString(asText({data, size})).c_str();
  tryAsFields(text);
  tryAsName(text);
  tryAsExtensionsAndSerial(text);
  return 0;
}
