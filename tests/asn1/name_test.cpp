/*
 * Compares the library's handling of distinguished names with that of OpenSSL, then pins down its
 * own rules for text. OpenSSL makes a certificate and prints its subject; the library must print
 * the same text, and the name it reads back from that text must match the one in the certificate.
 * The reverse path puts a name built here into a certificate and lets OpenSSL print it. The
 * remaining tests need no files and cover accepted spellings, refused text, the choice of string
 * types and matching.
 */
#include "encodings.h"

namespace jex::test {
namespace {

JEXASNx500Name nameOf(std::string_view text) {
  JEXASNx500Name name;
  check(name.setRFC2253String(text));
  return name;
}

class Names : public InWorkspace {
 protected:
  /// What OpenSSL shows for a certificate with this subject.
  static std::string shownByOpenSsl(const JEXASNx500Name& name, const std::string& options = "") {
    // A real certificate serves as the carrier. Its signature no longer fits the new subject,
    // which does not matter for printing.
    auto certificate =
        decode<JEXASNx509Certificate>(readBytes(vectorFile("x509/PKITS_data/certs/GoodCACert.crt")));
    certificate.tbsCertificate.subject = name;
    writeBytes("named.der", der(certificate));
    return subjectOf("named.der", options);
  }

  static std::string subjectOf(const std::string& file, const std::string& options = "") {
    const std::string line =
        openssl("x509 -inform der -noout -subject -nameopt RFC2253" + options + " -in " + file);
    // The text after the first equals sign is kept, less the final newline: "subject=CN=a" and a
    // newline are 13 characters, start is 8, and 13 - 8 - 1 = 4 characters remain.
    const size_t start = line.find('=') + 1;
    return line.substr(start, line.size() - start - 1);
  }
};

TEST_F(Names, MadeByOpenSslHaveItsTextAndAreReadBackFromIt) {
  const char* const subjects[] = {
      "/C=DE/ST=Bayern/L=München/O=Müller & Söhne/OU=開発/CN=😀/emailAddress=a@b.example",
      R"(/O=a,b;c\+d/OU="quoted" <x>/CN=back\\slash=equals)",
      "/O=#first and last#/OU= blank /L=two  blanks  /CN= ",
      "/O=tab\there/OU=line\nfeed/CN=del\x7f",
      "/DC=example/DC=com/CN=zeta+OU=alpha+UID=7/O=x+L=y",
      "/street=s/postalCode=1/serialNumber=2/title=t/SN=s/GN=g/name=n/initials=i/generationQualifier=III"
      "/dnQualifier=q/pseudonym=p/description=d/businessCategory=b/organizationIdentifier=o/mail=m"
      "/unstructuredName=u/jurisdictionL=l/jurisdictionST=s/jurisdictionC=DE",
  };
  openssl("genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-256 -out key.pem");
  // With "default", what is not ASCII becomes a TeletexString or a BMPString.
  for (const std::string mask : {"utf8only", "default"}) {
    writeText("req.cnf", "[req]\ndistinguished_name=dn\nstring_mask=" + mask + "\n[dn]\n");
    for (const std::string subject : subjects) {
      // The subject stands in single quotes, so an entry of the table must not contain one.
      openssl("req -x509 -config req.cnf -key key.pem -utf8 -outform der -out made.der -subj '" + subject +
              "'");
      const auto certificate = decode<JEXASNx509Certificate>(readBytes("made.der"));
      const JEXASNx500Name& name = certificate.tbsCertificate.subject;
      const std::string text = subjectOf("made.der");

      EXPECT_EQ(name.getRFC2253String(), text);
      EXPECT_EQ(name.getRFC2253String(NonAscii::Utf8), subjectOf("made.der", ",-esc_msb"));
      // Matching is used instead of comparing bytes, since a TeletexString comes back from the
      // text as another string type.
      EXPECT_EQ(nameOf(text).compare(name), 0) << text;
      EXPECT_EQ(shownByOpenSsl(nameOf(text)), nameOf(text).getRFC2253String());
    }
  }
}

TEST_F(Names, WithUnusualValuesAgreeWithOpenSsl) {
  for (const char* text :
       {"1.2.3.4=#0C0161", "CN=#030200FF", "CN=a\\00b", "CN=", "CN=#1C08000000610001F600", ""}) {
    const JEXASNx500Name name = nameOf(text);
    EXPECT_EQ(name.getRFC2253String(), shownByOpenSsl(name)) << text;
  }
}

TEST(NameText, IsReadInItsOlderFormsToo) {
  // Each pair holds the given text and its normal form. The last case is not valid UTF-8, so its
  // byte e9 is taken as Latin-1 and printed as the UTF-8 bytes C3 A9.
  const std::pair<const char*, const char*> cases[] = {
      {" cn = a b ; o = c + ou = d ", "CN=a b,OU=d+O=c"},
      {R"(CN="a, \"b\" + c\\",O=" x ")", R"(CN=a\, \"b\" \+ c\\,O=\ x\ )"},
      {R"(CN=a\  ,O=\#\=\2C)", R"(CN=a\ ,O=\#=\,)"},
      {"E=a,EMAIL=b,T=c,PC=d,POSTALCODE=e,STREET=f",
       "emailAddress=a,emailAddress=b,title=c,postalCode=d,postalCode=e,street=f"},
      {"OID.2.5.4.3=a,2.5.4.10=#130162,COUNTRYNAME=DE", "CN=a,O=b,C=DE"},
      {"CN=caf\xe9", R"(CN=caf\C3\A9)"},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(nameOf(text).getRFC2253String(), normal);
}

TEST(NameText, ThatIsNoNameIsRefusedAndChangesNothing) {
  // A name with a value shows that a refused text leaves the old one standing. Among the texts,
  // #1302 announces two bytes that do not follow, and #13016161 has one byte too many.
  JEXASNx500Name name = nameOf("CN=kept");
  for (const char* text :
       {"CN",      "=a",        "XX=a",    "sha256=a", "1=a",          "CN=a,",  "CN=a+",
        ",CN=a",   "CN=a,,O=b", "CN=a\\",  "CN=a\\x",  "CN=a\\4",      "CN=\"a", "CN=\"a\"b",
        "CN=a\"b", "CN=#",      "CN=#130", "CN=#1302", "CN=#13016161", "CN=#xy"}) {
    EXPECT_EQ(name.setRFC2253String(text), AsnStatus::InvalidName) << text;
  }
  EXPECT_EQ(name.getRFC2253String(), "CN=kept");
}

TEST(NameText, GivesEachValueTheStringTypeThatItNeeds) {
  const JEXASNx500Name name = nameOf("CN=é,OU=a_b,O=Acme,EMAIL=a@b,DC=com,C=DE");
  std::vector<AsnTag> types;
  for (const JEXASNRDN& rdn : name) types.push_back(rdn[0].value.get_tag());
  using enum AsnTag;
  // The text runs from last to first, so the types start with the country. The underscore in a_b
  // is outside the PrintableString alphabet and forces UTF-8, as é does.
  EXPECT_THAT(types, testing::ElementsAre(PrintableString, Ia5String, Ia5String, PrintableString, Utf8String,
                                          Utf8String));

  JEXASNx500Name wide;
  // The input has two bytes for a character: 004f is O, 003d the equals sign and 00e9 é.
  JEXASNUtility::setRFC2253Name(wide, fromHex("004f 003d 00e9"), JEXASNStrRepType::BMP);
  EXPECT_EQ(der(wide), der(nameOf("O=é")));
}

TEST(NameMatching, IgnoresCaseBlanksAndStringTypesOnly) {
  const JEXASNx500Name name = nameOf("CN=Good CA+OU=x,O=Test");
  for (const char* same : {R"(CN=\ good   ca\ +OU=X,O=TEST)", "OU=#1E020078+CN=Good CA,O=#0C0454657374"}) {
    EXPECT_EQ(name.compare(nameOf(same)), 0) << same;
  }
  for (const char* other :
       {"CN=GoodCA+OU=x,O=Test", "CN=Good CA,OU=x,O=Test", "O=Test,CN=Good CA+OU=x",
        "CN=Good CA+OU=x,OU=Test", "CN=Good CA+OU=x,O=Test\\00", "CN=Good CA+OU=x,O=#040454657374", ""}) {
    // A negative product means that swapping the operands flips the sign and that neither result
    // is zero. The 64-bit factor keeps the product from overflowing.
    EXPECT_LT(int64_t{name.compare(nameOf(other))} * nameOf(other).compare(name), 0) << other;
  }
}

}  // namespace
}  // namespace jex::test
