// A PKCS#12 file without its MAC, which anyone may have changed.
#include "asn1/writer.h"
#include "jexlyr/store/pkcs12/bag.h"
#include "support/items.h"

namespace jex::test {
namespace {

using pkcs12::Bag;

// The certificates and the key are written as DER and turned into PEM for the export. `planted` is
// in none of these files; it gets into a.p12 through stripMacAndPlant alone.
class Pkcs12Integrity : public WithLibrary {
 protected:
  Pkcs12Integrity() {
    writeBytes("ca.der", ca.der);
    writeBytes("leaf.der", leaf.der);
    writeBytes("leaf.key.der", leaf.key.privateKeyInfo());
    openssl("x509 -inform DER -in ca.der -out ca.pem");
    openssl("x509 -inform DER -in leaf.der -out leaf.pem");
    openssl("pkey -inform DER -in leaf.key.der -out leaf.key");
  }

  static void opensslExport(const std::string& options, const std::string& password = kPassword) {
    openssl("pkcs12 -export -in leaf.pem -certfile ca.pem -out a.p12 -passout 'pass:" + password + "' " +
            options);
  }

  /// a.p12 without its MAC, and with a safe in the clear that holds `planted`, trusted as Java marks it.
  static void stripMacAndPlant(const TestCert& planted) {
    const JEXBuffer image = readBytes("a.p12");
    JEXASNCBuffer fields = JEXASNCBuffer(image).enter();
    // A PFX is a SEQUENCE of version, content and an optional MAC. Once the first two are taken,
    // whatever is left is the MAC.
    fields.take(AsnTag::Integer);
    JEXASNCBuffer contentInfo = fields.enter();
    contentInfo.take(AsnTag::ObjectId);
    const JEXBuffer authenticatedSafe = contentInfo.enter(contextTag(0)).take_octets();
    ASSERT_FALSE(fields.at_end()) << "the file had a MAC";

    Bag bag{Bag::Type::Certificate, planted.der};
    bag.attributes.set(JEXASNOID::VALUE_JavaTrustedKeyUsage, AsnTag::ObjectId,
                       JEXASNOID::VALUE_ExtendedKeyUsage_anyExtendedKeyUsage.contents());
    // Wraps the output of `fill` in a content of type data. It serves twice: for the outer content
    // with the list of safes, and for the added safe within it.
    const auto data = [](DerWriter& writer, const std::function<void(DerWriter&)>& fill) {
      JEXBuffer content;
      DerWriter inner(content);
      fill(inner);
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_oid(JEXASNOID::VALUE_PKCS7DataID);
        writer.nest(contextTag(0), [&] { writer.add(AsnTag::OctetString, content); });
      });
    };
    JEXBuffer stripped;
    DerWriter writer(stripped);
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_integer(3);
      data(writer, [&](DerWriter& safes) {
        safes.nest(AsnTag::Sequence, [&] {
          // The old safes are copied as encoded, so they still open with the password. The planted
          // one follows in the clear, and no MAC is written after the content.
          for (JEXASNCBuffer list = JEXASNCBuffer(authenticatedSafe).enter(); !list.at_end();)
            safes.add_encoded(list.take().encoding);
          data(safes,
               [&](DerWriter& bags) { bags.nest(AsnTag::Sequence, [&] { pkcs12::writeBag(bags, bag); }); });
        });
      });
    });
    writeBytes("a.p12", stripped);
  }

  const TestCert ca = TestCert::selfSigned(caSpec("CA"));
  const TestCert leaf = ca.issue(leafSpec("Leaf"));
  const TestCert planted = TestCert::selfSigned(caSpec("Planted"));
};

TEST_F(Pkcs12Integrity, WithoutItsMacAFileWhosePasswordProtectsSomethingIsDamaged) {
  const JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
  const std::pair<const char*, const char*> cases[] = {
      {"-inkey leaf.key", kPassword},
      {"-inkey leaf.key -legacy", kPassword},
      {"-inkey leaf.key", ""},
      {"-inkey leaf.key -certpbe aes-256-cbc", kPassword},
      {"-inkey leaf.key -certpbe NONE", kPassword},
      {"-nokeys -certpbe AES-256-CBC", kPassword},
  };
  for (const auto& [options, password] : cases) {
    SCOPED_TRACE(std::string(options) + " under '" + password + "'");
    // First a file that never had a MAC, below one that has lost it. Both are refused under the
    // right password, and a wrong one still has an error of its own.
    opensslExport("-nomac " + std::string(options), password);
    for (const char* mode : {"ro", "rw"}) {
      EXPECT_CODE(tryOpen("a.p12", password, mode), JEXKM_ERR_DATABASE_CORRUPTION) << mode;
      EXPECT_CODE(tryOpen("a.p12", "wrong", mode), JEXKM_ERR_DATABASE_INVALID_PASSWORD) << mode;
    }
    EXPECT_CODE(JEXKM_ImportKeysFromPFXFile(db, "a.p12", password), JEXKM_ERR_DATABASE_CORRUPTION);

    opensslExport(options, password);
    // With a MAC the same options give a file that opens, so the failures that follow come from
    // the change to it.
    ASSERT_CODE(tryOpen("a.p12", password), JEXKM_OK);
    stripMacAndPlant(planted);
    EXPECT_CODE(tryOpen("a.p12", password, "ro"), JEXKM_ERR_DATABASE_CORRUPTION);
    EXPECT_CODE(JEXKM_ImportKeysFromPFXFile(db, "a.p12", password), JEXKM_ERR_DATABASE_CORRUPTION);
    // All cases share the database, so anything that a refused import let in would show here.
    EXPECT_THAT(labelsOf(db), testing::IsEmpty());
  }
}

TEST_F(Pkcs12Integrity, AFileWhosePasswordProtectsNothingOpensWithoutAMac) {
  // Nothing in these files is encrypted and the password is empty, so a missing MAC is no damage.
  // In the test above, an encrypted key beside certificates in the clear is enough for a refusal.
  const std::pair<const char*, Labels> cases[] = {
      {"-nokeys -certpbe NONE", {"CN=Leaf", "CN=CA"}},
      {"-inkey leaf.key -keypbe NONE -certpbe NONE", {"CN=CA", "CN=Leaf"}},
  };
  for (const auto& [options, labels] : cases) {
    SCOPED_TRACE(options);
    opensslExport(std::string(options) + " -nomac", "");
    for (const char* mode : {"ro", "rw"}) {
      const JEXKM_DB_HANDLE db = openDatabase("a.p12", mode, "");
      EXPECT_EQ(labelsOf(db), labels) << mode;
      JEXKM_CloseKeyDb(db);
    }
  }
}

}  // namespace
}  // namespace jex::test
