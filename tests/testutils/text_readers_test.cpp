/*
 * The text readers of JEXASNTextRep are run over a table of good inputs and a table of bad ones.
 * Each reader is wrapped into a Reader, which turns its result into text, so that readers of quite
 * different types share one table. A reader takes its value from the stream and leaves the token
 * that follows in next. The good inputs serve twice, once whole and once cut off at each length.
 * Times relative to now have a test of their own, since their results depend on the clock.
 */
#include "text_input.h"

namespace jex::test {
namespace {

using namespace JEXASNTextRep;

/// A reader that answers its value as text: the hexadecimal DER of an ASN.1 object.
using Reader = std::function<std::string(std::istream&, JEXString&)>;

// Target is deduced from the reader, so a row needs no cast or type name. Readers that return
// their value instead of filling a Target do not fit and are wrapped by hand below.
template <class Target, class Show>
Reader showing(void (*reader)(Target&, std::istream&, JEXString&), Show show) {
  // Both functions are captured by value because the returned Reader outlives this call. The
  // Target is made inside, so nothing carries over from one row to the next.
  return [=](std::istream& in, JEXString& next) {
    Target target;
    reader(target, in, next);
    return show(target);
  };
}

// The text is the choice, the string type, the DER of the OID and, after the colon, the value. "0
// 4 06022a03:00000061" thus has choice 0, type 4, the OID 1.2.3 and four value bytes. The choice
// is not the ASN.1 tag: UniformResID shows as 5, though its tag is 6.
std::string showSpec(const GeneralNameSpec& spec) {
  return std::to_string(spec.choice) + " " + std::to_string(static_cast<int>(spec.stringType)) + " " +
         JEXUtility::binaryToHexString(spec.oidDER) + ":" + JEXUtility::binaryToHexString(spec.value);
}

// The names go through addGeneralNames before they are encoded, so a row covers that conversion as
// well. Criticality has no place in the DER of the names and is therefore put in front.
std::string showNames(const AltNameSpec& spec) {
  JEXASNGeneralNames names;
  JEXASNBuilder::addGeneralNames(names, spec);
  return (spec.critical ? "critical " : "") + hexOf(names);
}

// Each extension is its OID, then "!" if critical or ":" if not, then its value and ";".
// "06022a04!0500;" is 1.2.4, critical, with a NULL as value. That row gives 1.2.3 first, so it
// also shows that the later OID wins.
std::string showExtensions(const std::vector<RawExtension>& extensions) {
  std::string text;
  for (const RawExtension& extension : extensions) {
    text += JEXUtility::binaryToHexString(extension.oidDER) + (extension.critical ? "!" : ":") +
            JEXUtility::binaryToHexString(extension.valueDER) + ";";
  }
  return text;
}

const Reader kBoolean = [](auto& in, auto& next) { return readBoolean(in, next) ? "true" : "false"; };
const Reader kUnsigned = [](auto& in, auto& next) { return std::to_string(readUnsigned(in, next)); };
const Reader kOctets = [](auto& in, auto& next) {
  return JEXUtility::binaryToHexString(readHexOctets(in, next));
};
const Reader kOid = showing(readObjectID, std::mem_fn(&JEXASNObjectID::display));
const Reader kNamedOid = showing(readNamedOID, std::mem_fn(&JEXASNObjectID::display));
const Reader kTime =
    showing(readTime, [](auto& time) { return std::string(asText(time.utcTime.get_value())); });
// The difference in seconds keeps the row independent of how the two times are stored: from
// 2024-01-01 00:00:00 to 2024-01-02 00:00:01 it is 86400 + 1.
const Reader kValidity = showing(readValidity, [](auto& validity) {
  return std::to_string(validity.notAfter.get_value() - validity.notBefore.get_value());
});
const Reader kGeneralName = showing(readGeneralName, showSpec);
const Reader kGeneralNames = showing(readGeneralNames, showNames);
const Reader kSubtrees = showing(readGeneralSubtrees, hexOf);
const Reader kPointName = showing(readDistributionPointName, hexOf);
const Reader kName = showing(readName, [](auto& name) { return name.getRFC2253String(); });
// The RFC 2253 text of kName does not tell the string type, so this variant shows the DER, where
// type IA5 must appear as tag 16 and not as 13, PrintableString.
const Reader kNameDer = showing(readName, hexOf);
const Reader kPss = showing(readRSASSAPssParams, hexOf);
const Reader kExtensions = showing(readExtensions, showExtensions);

// The value of a C string runs to the end of its line, so the closing brace has to stand on the
// next one; after the hexadecimal value of kDnsB it can follow directly. The outer blanks let both
// be joined to other tokens.
const std::string kDnsA = " GeneralName= { Choice= DNSName Type= C Value= a\n} ";
const std::string kDnsB = " GeneralName= { Choice= DNSName Type= BMP Value= 0062 } ";

// Some rows pin down a conversion. The octets "abc 0203 4" give 0abc 0203 04, as each group with
// an odd number of digits gets a leading zero. The word "true" reads as false. A SaltLength of 263
// is in bits and becomes 263 / 8 = 32 bytes, 020120, while TrailerField 1 is the default and
// leaves no trace in the DER. Maximum may precede Minimum in the text, yet the DER keeps its own
// order. Two AuthorityID blocks end up in one list, a106 820161 820162.
const struct {
  const Reader& reader;
  std::string text;
  std::string value;
} kReadable[] = {
    {kBoolean, "yes", "true"},
    {kBoolean, "Y", "true"},
    {kBoolean, "true", "false"},
    {kUnsigned, " 18446744073709551615", "18446744073709551615"},
    {kOctets, "abc 0203 4", "0abc020304"},
    {kOid, "1.2.840", "1.2.840"},
    {kOid, "1,2 3 . 4", "1.2.3.4"},
    {kOid, "serverAuth", "1.3.6.1.5.5.7.3.1"},
    {kNamedOid, "sha256", "2.16.840.1.101.3.4.2.1"},
    {kTime, "2024 1 31 23 59 59", "240131235959Z"},
    {kValidity, "{ NotBefore= 2024 1 1 0 0 0 NotAfter= 2024 1 2 0 0 1 }", "86401"},
    {kGeneralName, "{ Choice= DNSName Type= IA5 Value=\n \"a b\"\n}", "2 2 :612062"},
    {kGeneralName, "{ Choice= RFC822Name Type= C Value= \"a\n}", "1 0 :226100"},
    {kGeneralName, "{ Choice= UniformResID Type= IA5 Value= \"\n}", "5 2 :"},
    {kGeneralName, "{ Choice= IPAddress Type= C Value= 10.0.0.1\n}", "6 0 :0a000001"},
    {kGeneralName, "{ Choice= OtherName OID= 1.2.3 Type= UNIV Value= 0000 0061 }", "0 4 06022a03:00000061"},
    {kGeneralNames,
     "{ GeneralName= { Choice= OtherName OID= 1.2.3 Type= UTF8 Value= 61 } Critical= y"
     "  GeneralName= { Choice= RegisteredID Type= C Value= 1.2.4 }"
     "  GeneralName= { Choice= DirectoryName Type= BMP Value= 004f 003d 0061 } }",
     "critical 301f"
     "a00906022a03a003160161"
     "88022a04"
     "a40e300c310a3008060355040a130161"},
    {kSubtrees, "{ GeneralSubtree= { Maximum= 5" + kDnsA + "Minimum= 1 } GeneralSubtree= {" + kDnsB + "} }",
     "3010"
     "3009820161800101810105"
     "3003820162"},
    {kPointName, "{ FullName= {" + kDnsA + "Critical= y } }", "a003820161"},
    {kName, "{ Type= C Value= MAIL=x,CN=y\n}", "emailAddress=x,CN=y"},
    {kName, "{ Type= C Value= \"CN=y,EMAIL=x\"\n}", "CN=y,emailAddress=x"},
    {kName, "{ Type= C Value= CN=y,email=x\n}", "CN=y,emailAddress=x"},
    {kName, "{ Type= C Value= CN=\\C3\\A9\\2CO\\3Dx\\\\C3\n}", R"(CN=\C3\A9\,O=x\\C3)"},
    {kName, "{ Type= BMP Value= 004f 003d 00e9 }", R"(O=\C3\A9)"},
    {kNameDer, "{ Type= IA5 Value= O=a\n}", "300c310a3008060355040a160161"},
    {kPss, "{ Hash= sha256 MaskGen= MGF1 SaltLength= 263 TrailerField= 1 }",
     "3030"
     "a00d300b0609608648016503040201"
     "a11a301806092a864886f70d010108300b0609608648016503040201"
     "a203020120"},
    {kExtensions, "Extension= { OID= 1.2.3 Value= 05 00 Critical= y OID= 1.2.4 } IssuerAltName= { }",
     "06022a04!0500;0603551d12:3000;"},
    {kExtensions,
     "AuthorityKeyID= { AuthorityID= {" + kDnsA + "} AuthorityCertNum= 7 KeyID= ab AuthorityID= {" + kDnsB +
         "} Critical= y }",
     "0603551d23!300e8001aba106820161820162820107;"},
};

TEST(TextReaders, ReadTheirValueAndLeaveTheNextToken) {
  for (const auto& [reader, text, value] : kReadable) {
    // Values such as hexadecimal groups have no end mark, so a reader must take one token beyond
    // them. It has to hand over exactly that token: "rest" must still be in the stream.
    std::istringstream in(text + " Next= rest");
    JEXString next;
    EXPECT_EQ(reader(in, next), value) << text;
    EXPECT_EQ(next, "Next=") << text;
    EXPECT_EQ(JEXUtility::getstring(in), "rest") << text;
  }
}

TEST(TextReaders, EndOnInputThatIsCutShortAnywhere) {
  for (const auto& [reader, text, value] : kReadable) {
    // A cut number or OID may still be a good value, as 1.2.84 is for 1.2.840, so success is no
    // failure there. The rows that start with a brace also end with its partner, which each cut
    // removes, so those must throw. An exception of another type is not caught and fails the test.
    for (size_t length = 0; length < text.size(); ++length) {
      std::istringstream in(text.substr(0, length));
      JEXString next;
      try {
        reader(in, next);
        EXPECT_FALSE(text.starts_with('{')) << "an open brace was accepted: " << in.str();
      } catch (const JEXException&) {
      }
    }
  }
}

TEST(TextReaders, SayWhatIsWrong) {
  constexpr char kSyntax[] = "Syntax error found.";
  constexpr char kLine[] = "Failed to read the line.";
  constexpr char kHex[] = "Invalid hex representation.";
  // The day counts lie around the limit of a 32-bit number of hours. 89478486 * 24 = 2147483664 is
  // just above 2147483647, and 178956971 * 24 would wrap round to 8. 89478485 * 24 = 2147483640
  // still fits, so that row gets as far as a date, which lies far beyond the year 9999.
  const struct {
    const Reader& reader;
    std::string text;
    const char* message;
    // Rows that name an error of their own expect an empty message; the others expect a message
    // with this general error.
    ErrorNumber error = GeneralError::Unusable;
  } cases[] = {
      {kUnsigned, "7", kLine},
      {kUnsigned, "x ", kLine},
      {kUnsigned, "-1 ", kLine},
      {kOctets, "0g", kHex},
      {kOid, "7", kLine},
      {kOid, "1.2.x", kLine},
      {kOid, "nonsense", "Bad Policy:nonsense"},
      {kOid, "1.2.99999999999999999999", "", GeneralError::InvalidArgument},
      {kOid, "3.1", "", AsnStatus::InvalidValue},
      {kNamedOid, "nonsense", "", AsnStatus::InvalidValue},
      {kTime, "now ", kLine},
      {kTime, "+1 WEEK ", kLine},
      {kTime, "+x DAY ", kLine},
      {kTime, "+1 DAY", kLine},
      {kTime, "+89478486 DAY ", kLine},
      {kTime, "+178956971 DAY ", kLine},
      {kTime, "+-89478486 DAY ", kLine},
      {kTime, "+2147483648 HR ", kLine},
      {kTime, "+89478485 DAY ", "", AsnStatus::InvalidTime},
      {kTime, "2024 1 31 23 59 59", kLine},
      {kTime, "2023 2 29 0 0 0 ", "", AsnStatus::InvalidTime},
      {kValidity, "NotAfter= +1 DAY }", kSyntax},
      {kValidity, "{ notAfter= +1 DAY }", kSyntax},
      {kValidity, "{ NotAfter= +1 DAY NotBefore= +1 HR }", kSyntax},
      {kGeneralName, "{ Choice= EDIPartyName", "Unknown General Name choice."},
      {kGeneralName, "{ Choice= OtherName Type= C", "OtherName requires OID."},
      {kGeneralName, "{ Choice= DNSName OID= 1.2.3", kSyntax},
      {kGeneralName, "{ Choice= DNSName Type= T61", "Unknown string type."},
      {kGeneralName, "{ Choice= IPAddress Type= IA5", "Must use C string for IPAddress or RegisteredID."},
      {kGeneralName, "{ Choice= RegisteredID Type= UTF8", "Must use C string for IPAddress or RegisteredID."},
      {kGeneralName, "{ Choice= IPAddress Type= C Value= 10.0.0.1 }\n", kLine},
      {kGeneralName, "{ Choice= DNSName Type= C Value= a }", kLine},
      {kGeneralName, "{ Choice= DNSName Type= C Value= a }\n", kSyntax},
      {kGeneralNames, "{ Name= }", kSyntax},
      {kSubtrees, "{" + kDnsA + "}", kSyntax},
      {kSubtrees, "{ GeneralSubtree= { Critical= y } }", kSyntax},
      {kPointName, "{ RelativeName= { } }", kSyntax},
      {kName, "{ Value= CN=a\n}", kSyntax},
      {kName, "{ Type= C Value= CN=a", kLine},
      {kName, "{ Type= T61 Value= CN=a\n}", kHex},
      {kName, "{ Type= T61 Value= 00 }", "Unknown string type."},
      {kName, "{ Type= C Value= nonsense\n}", "", AsnStatus::InvalidName},
      {kName, "{ Type= IA5 Value= CN=\\C3\\A9\n}", "", AsnStatus::InvalidCharacter},
      {kPss, "{ Hash= sha256 MaskGen= mgf1 SaltLength= 256 }", kSyntax},
      {kPss, "{ Hash= nonsense MaskGen= mgf1 SaltLength= 256 TrailerField= 1 }", kSyntax},
      {kPss, "{ Hash= sha256 MaskGen= nonsense SaltLength= 256 TrailerField= 1 }", kSyntax},
      {kExtensions, "Extension= { Value= 00 }", kSyntax},
      {kExtensions, "Extension= { OID= 1.2.3 }", kSyntax},
      {kExtensions, "Extension= { KeyID= 00 }", kSyntax},
      {kExtensions, "IssuerAltName= }", kSyntax},
      {kExtensions, "AuthorityKeyID= { OID= 1.2.3 }", kSyntax},
      {kExtensions, "AuthorityKeyID= { AuthorityID= { Critical= y } }", kSyntax},
  };
  for (const auto& [reader, text, message, error] : cases) {
    try {
      // Nothing is appended here, so a value that touches the end of the text counts as cut off:
      // "7" fails although "7 " would not be short of anything.
      std::istringstream in(text);
      JEXString next;
      // The reader runs while the message is being put together. If it throws, as it should, no
      // failure has been recorded yet and control goes on to the catch.
      ADD_FAILURE() << text << " gave " << reader(in, next);
    } catch (const JEXException& failure) {
      EXPECT_EQ(failure.getMessage(), message) << text;
      EXPECT_EQ(failure.getError(), error) << text;
    }
  }
}

TEST(TextReaders, CountRelativeTimesAndDefaultsFromNow) {
  constexpr int64_t kDay = 86400;
  // from and until are offsets in seconds from the moment of reading. Without NotBefore the period
  // starts now; without NotAfter it ends five years from now, not from NotBefore, as the row with
  // -700 days shows. Five years are 1825 days plus the leap days among them, and leapDays widens
  // the upper bound by up to that many.
  const struct {
    const char* text;
    int64_t from, until, leapDays = 0;
  } cases[] = {
      {"{ NotBefore= +30 SEC NotAfter= +2 HR }", 30, 7200},
      {"{ NotAfter= +20000 DAY }", 0, 20000 * kDay},
      {"{ NotBefore= +-700 DAY }", -700 * kDay, 5 * 365 * kDay, 2},
  };
  for (const auto& [text, from, until, leapDays] : cases) {
    // The reader looks at the clock itself, and a second may pass meanwhile, so its result is held
    // between two readings instead of being compared with one.
    const int64_t before = std::time(nullptr);
    const JEXASNValidity validity = fromText(readValidity, text);
    const int64_t after = std::time(nullptr);
    using testing::AllOf, testing::Ge, testing::Le;
    EXPECT_THAT(validity.notBefore.get_value() - from, AllOf(Ge(before), Le(after))) << text;
    EXPECT_THAT(validity.notAfter.get_value() - until, AllOf(Ge(before), Le(after + leapDays * kDay)))
        << text;
  }
}

}  // namespace
}  // namespace jex::test
