/*
 * Checks the way from a record's strings to an X.500 name and back, as text and as ASN.1. The text
 * of a record's fields begins with the common name while the encoding runs the other way, so the
 * expected lists of attributes start with the organization. Round trips build a name, read it into
 * a record and build it again, which must lose nothing.
 */
#include "records/name_text.h"

#include "asn1/utility.h"
#include "records/name_item.h"
#include "runtime/frame.h"
#include "support/library.h"

namespace jex::test {
namespace {

using Field = char* JEXKM_DNItem::*;
using Fields = std::vector<std::pair<Field, std::string>>;
using Texts = std::vector<std::string>;
using testing::ElementsAre;

constexpr Field kCn = &JEXKM_DNItem::commonName;
constexpr Field kOu = &JEXKM_DNItem::organizationalUnit;
constexpr Field kO = &JEXKM_DNItem::organization;
constexpr Field kDc = &JEXKM_DNItem::domainComponent;
constexpr Field kDnString = &JEXKM_DNItem::dnString;

/// A record that borrows the texts.
JEXKM_DNItem recordOf(const Fields& fields) {
  // Fields not named stay null. The pointers lead into `fields`, which must outlive the record.
  JEXKM_DNItem record{};
  for (const auto& [field, text] : fields) record.*field = const_cast<char*>(text.c_str());
  return record;
}

int build(const Fields& fields, JEXASNx500Name& name) {
  const JEXKM_DNItem record = recordOf(fields);
  // The lambda itself returns only JEXKM_OK; another code means that KMLYR_BuildName threw and
  // guarded translated the exception.
  return guarded([&] {
    KMLYR_BuildName(&record, name);
    return JEXKM_OK;
  });
}

/// "type:value" for each attribute, in the order of the encoding.
Texts attributesOf(const JEXASNx500Name& name) {
  // The list is flat and does not show which attributes share an RDN, so a test of the grouping
  // has to compare DER.
  Texts attributes;
  for (const JEXASNRDN& rdn : name) {
    for (const JEXASNAVA& attribute : rdn) {
      JEXString value;
      if (attribute.get_value_UTF8(value) != AsnStatus::Ok) {
        value = "DER " + JEXUtility::binaryToHexString(attribute.value.get_value());
      }
      attributes.push_back(attribute.type.display() + ":" + value);
    }
  }
  return attributes;
}

Texts attributesOf(const Fields& fields) {
  JEXASNx500Name name;
  EXPECT_OK(build(fields, name));
  return attributesOf(name);
}

JEXASNx500Name rebuiltFromItsRecord(const JEXASNx500Name& name) {
  JEXASNx500Name rebuilt;
  // The temporary record lives until the end of this statement, long enough for KMLYR_BuildName.
  KMLYR_BuildName(KMLYR_GetDNFromAsnName(name).get(), rebuilt);
  return rebuilt;
}

TEST(NameText, WritesFieldsInTheirOrderAndNormalisesADnString) {
  // The fields have a fixed order, CN to DC, whatever order sets them, and blank ones are left
  // out. OU and DC are lists: Sales\, East,Support splits at the bare comma into two OUs, and
  // empty parts vanish. A dnString that is not blank replaces the fields; repeated types that
  // stand alone gather at the first of them, so DC=x,OU=a,CN=b,OU=c,DC=y becomes
  // DC=x,DC=y,OU=a,OU=c,CN=b. Without an equals sign it gives empty text here, though
  // KMLYR_BuildName refuses it.
  const std::pair<Fields, const char*> cases[] = {
      {{{kCn, "John Smith"}}, "CN=John Smith"},
      {{{kCn, "Smith, John"}}, R"(CN="Smith, John")"},
      {{{kCn, "a#"}, {kO, "b "}, {kOu, "c\n"}}, "CN=\"a#\",OU=\"c\n\",O=\"b \""},
      {{{kCn, "   "}, {kO, "Acme"}, {kDnString, " "}}, "O=Acme"},
      {{{kDc, "i"},
        {&JEXKM_DNItem::emailAddress, "h"},
        {&JEXKM_DNItem::country, "g"},
        {&JEXKM_DNItem::postalCode, "f"},
        {&JEXKM_DNItem::stateOrProvince, "e"},
        {&JEXKM_DNItem::locality, "d"},
        {kO, "c"},
        {kOu, "b"},
        {kCn, "a"}},
       "CN=a,OU=b,O=c,L=d,ST=e,POSTALCODE=f,C=g,EMAIL=h,DC=i"},
      {{{kOu, R"(Sales\, East,Support)"}}, R"(OU="Sales, East",OU=Support)"},
      {{{kOu, R"(a\+b)"}}, R"(OU="a\+b")"},
      {{{kOu, "a,,b"}, {kDc, "example,com,"}}, "OU=a,OU=b,DC=example,DC=com"},
      {{{kCn, R"(Caf\C3\A9)"}}, "CN=Caf\xC3\xA9"},
      {{{kDnString, "cn = Joe , pc=123, o=Acme"}, {kCn, "ignored"}}, R"(CN=" Joe ",POSTALCODE=123,O=Acme)"},
      {{{kDnString, "DC=x,OU=a,CN=b,OU=c,DC=y"}}, "DC=x,DC=y,OU=a,OU=c,CN=b"},
      {{{kDnString, R"(O=x\,y,OU=x\,y)"}}, R"(O="x,y",OU="x,y")"},
      {{{kDnString, R"(O=x\y,OU=x\y)"}}, R"(O=xy,OU=x\\y)"},
      {{{kDnString, "E=x,O= ,CN="}}, "E=x"},
      {{{kDnString, R"(CN="Smith, John",O=A+B=C,L=#1)"}}, R"(CN="Smith, John",O="A+B=C",L="#1")"},
      {{{kDnString, "OU=a,CN=+O=b,CN=c+OU=d"}}, "OU=a,O=b,CN=c+OU=d"},
      {{{kDnString, "no equals sign"}}, ""},
  };
  for (const auto& [fields, expected] : cases) {
    const JEXKM_DNItem record = recordOf(fields);
    JEXString text = "replaced";
    EXPECT_OK(KMLYR_ConvertDNItemTo2253String(&record, text)) << expected;
    EXPECT_EQ(text, expected);
  }
}

TEST(NameText, MakesExactlyOneAttributeOfAnyValueAndGetsItBackFromARecord) {
  Texts values = {R"(a",O="evil)",  R"(a\2CO\3Devil)", R"(a\22\2CO\3D\22evil)", "a+O=evil",
                  "a;O=evil",       "#0c0161",         R"(CORP\dave)",          R"(a\00b)",
                  "\ta\r\n,O=evil", "\xE5\xB1\xB1"};
  // And every short text of the characters that mean something.
  const std::string_view alphabet = "a0 \\\",+=#;";
  // Ten characters give 100 texts of two and 1000 of three.
  for (const char a : alphabet) {
    for (const char b : alphabet) {
      values.push_back({a, b});
      for (const char c : alphabet) values.push_back({a, b, c});
    }
  }
  for (const std::string& value : values) {
    // A blank value makes no attribute, so the expected CN would be absent.
    if (KMLYR_IsEmptyString(value.c_str())) continue;
    JEXASNx500Name name;
    ASSERT_OK(build({{kCn, value}, {kO, "Acme"}}, name)) << value;
    EXPECT_THAT(attributesOf(name), ElementsAre("2.5.4.10:Acme", "2.5.4.3:" + value));
    EXPECT_EQ(attributesOf(rebuiltFromItsRecord(name)), attributesOf(name));
  }
}

TEST(NameText, KeepsBackslashesInTheValuesOfAList) {
  EXPECT_THAT(attributesOf({{kOu, R"(a\+b,c\\,d"\,O="evil,e\)"}, {kO, "Acme"}}),
              ElementsAre("2.5.4.10:Acme", R"(2.5.4.11:e\)", R"(2.5.4.11:d",O="evil)", R"(2.5.4.11:c\)",
                          R"(2.5.4.11:a\+b)"));
  // In a dnString \2C and \3D are decoded but stay inside the value; the same text in the CN field
  // is kept literally, as tested above.
  EXPECT_THAT(attributesOf({{kDnString, R"(CN=a\2CO\3Devil,OU=b\\,O=c\)"}}),
              ElementsAre("2.5.4.10:c", R"(2.5.4.11:b\)", "2.5.4.3:a,O=evil"));
}

TEST(NameText, GivesBackWhatARecordShowsInSpecialForms) {
  for (const char* text :
       {"CN=a+OU=b+UID=c,OU=d,DC=e", "1.2.3.4=#0C0161,title=#0500", R"(CN=a\00b,O=\ ,L=\#0500)",
        R"(OU=a\+b\\\,,OU=\"c\")", "serialNumber=1,SN=x,emailAddress=a@b,street=y"}) {
    JEXASNx500Name name;
    JEXASNUtility::setRFC2253CName(name, text);
    EXPECT_EQ(JEXASNUtility::getDEREncoding(rebuiltFromItsRecord(name)), JEXASNUtility::getDEREncoding(name))
        << text;
  }
}

TEST(NameText, GivesBackTheSubjectsOfRealCertificates) {
  size_t count = 0;
  for (const auto& file : std::filesystem::directory_iterator(vectorFile("x509/PKITS_data/certs"))) {
    const auto certificate = decode<JEXASNx509Certificate>(readBytes(file.path()));
    const JEXASNx500Name& subject = certificate.tbsCertificate.subject;
    // An empty subject would give a record without fields, which KMLYR_BuildName refuses.
    if (subject.size() == 0) continue;
    EXPECT_EQ(attributesOf(rebuiltFromItsRecord(subject)), attributesOf(subject)) << file.path();
    ++count;
  }
  // Without this, an empty directory would pass.
  EXPECT_GT(count, 400u);
}

TEST(NameText, RefusesWhatMakesNoName) {
  // A bad dnString fails even if the fields are good. The size limit counts the fields together:
  // 900 and 23 characters fit, 900 and 24 do not, yet a dnString with a value of 1000 passes.
  const std::pair<Fields, int> cases[] = {
      {{}, JEXKM_ERR_INVALID_DN_INPUT},
      {{{kCn, "   "}, {kOu, ", ,"}}, JEXKM_ERR_INVALID_DN_INPUT},
      {{{kDnString, "no equals sign"}, {kCn, "ignored"}}, JEXKM_ERR_INVALID_DN_INPUT},
      {{{kDnString, "CN="}}, JEXKM_ERR_INVALID_DN_INPUT},
      {{{kDnString, "CN=a,unknown=b"}}, JEXKM_ERR_INVALID_DN_INPUT},
      {{{kDnString, "=a"}}, JEXKM_ERR_INVALID_DN_INPUT},
      {{{kCn, std::string(900, 'a')}, {kO, std::string(23, 'b')}, {kOu, "  "}}, JEXKM_OK},
      {{{kCn, std::string(900, 'a')}, {kO, std::string(24, 'b')}}, JEXKM_ERR_NUMBER_SIZE},
      {{{kDnString, "CN=" + std::string(1000, 'a')}}, JEXKM_OK},
  };
  for (const auto& [fields, code] : cases) {
    JEXASNx500Name name;
    EXPECT_CODE(build(fields, name), code) << (fields.empty() ? "" : fields[0].second);
  }

  JEXString text;
  EXPECT_CODE(KMLYR_ConvertDNItemTo2253String(nullptr, text), JEXKM_ERR_NULL_PARAMETER);
  const auto appendWithoutKeyword = [&](const char* value) {
    return guarded([&] {
      KMLYR_AppendNameStringByType(value, NameAttribute{26}, text, false);
      return JEXKM_OK;
    });
  };
  // A blank value adds nothing, so the missing keyword is an error only for the second call.
  EXPECT_OK(appendWithoutKeyword(" "));
  EXPECT_CODE(appendWithoutKeyword("a"), JEXKM_ERR_DN_TAG_NULL);
}

}  // namespace
}  // namespace jex::test
