// Files that others wrote, and what others make of ours.
#include "store/pkcs12/stores.h"

namespace jex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The constructor leaves a CA, a leaf that it issued and the leaf's key as PEM files, which
// openssl packs into a.p12. `ca` must be declared before `leaf`, which it issues.
class ForeignPkcs12 : public InWorkspace {
 protected:
  ForeignPkcs12() {
    writeText("ca.pem", certificatePem(ca));
    writeText("leaf.pem", certificatePem(leaf));
    writeText("leaf.key", keyPem(leaf.key));
  }

  static void opensslExport(const std::string& options, const std::string& password = kPassword) {
    // Single quotes let an empty password or one with umlauts pass the shell whole, so the
    // password itself must not contain one.
    openssl("pkcs12 -export -in leaf.pem -inkey leaf.key -certfile ca.pem -out a.p12 -passout 'pass:" +
            password + "' " + options);
  }

  static std::string opensslDump(const std::string& password = kPassword) {
    return openssl("pkcs12 -in a.p12 -info -nodes -passin 'pass:" + password + "'");
  }

  /// a.p12 has these items in the store and in the view, and keeps them when it is rewritten.
  void expectReadsAndRewrites(const std::string& password, Texts items) {
    // The view is opened first, while the file is still as others wrote it; the insert below
    // rewrites it.
    EXPECT_EQ(listing(*openView("a.p12", password)), items);
    const Store store = openStore("a.p12", password);
    EXPECT_EQ(listing(*store), items);
    ASSERT_TRUE(store->insertItem(certItem(added, "added")));
    items.push_back("cert added");
    std::ranges::sort(items);
    EXPECT_EQ(listing(*openStore("a.p12", password)), items);
  }

  const TestCert ca = TestCert::selfSigned(caSpec("CA"));
  const TestCert leaf = ca.issue(leafSpec("Leaf"));
  const TestCert added = TestCert::selfSigned(caSpec("Added"));
};

TEST_F(ForeignPkcs12, FilesOfOpensslOpenAndComeBackInModernForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"", kPassword},
      {"-legacy", kPassword},
      {"", ""},
      {"-legacy", ""},
      {"", "pässwörd🔑"},
      {"-legacy", "pässwörd🔑"},
      {"-keypbe NONE -certpbe NONE", kPassword},
      {"-macalg sha512 -nomaciter -keypbe aes-128-cbc -certpbe PBE-SHA1-3DES", kPassword},
  };
  for (const auto& [options, password] : cases) {
    SCOPED_TRACE(std::string(options) + " under '" + password + "'");
    opensslExport(options, password);
    // Where neither keys nor certificates are encrypted, only the MAC can show that the password
    // is wrong.
    EXPECT_EQ(errorOf([] { openStore("a.p12", "wrong"); }), DbError::InvalidPassword);
    expectReadsAndRewrites(password, {"cert CN=CA", "pair CN=Leaf"});

    const std::string dump = opensslDump(password);  // Without -legacy.
    // The insert in expectReadsAndRewrites has written the file anew, so the MAC and the
    // encryption must be ours, whatever the export used.
    EXPECT_THAT(dump, HasSubstr("MAC: sha256, Iteration 10000"));
    EXPECT_THAT(dump, HasSubstr("Shrouded Keybag: PBES2"));
    EXPECT_THAT(dump, HasSubstr(keyPem(leaf.key)));
  }
}

TEST_F(ForeignPkcs12, AFileThatNothingProtectsHasTheEmptyPassword) {
  // The export gets a password, but with neither MAC nor encryption nothing in the file depends on
  // it. The store then takes the empty password and refuses this one.
  opensslExport("-nomac -keypbe NONE -certpbe NONE -name mine");
  EXPECT_EQ(errorOf([] { openStore("a.p12"); }), DbError::InvalidPassword);
  EXPECT_EQ(errorOf([] { openView("a.p12"); }), DbError::InvalidPassword);
  expectReadsAndRewrites("", {"cert CN=CA", "pair mine"});
}

TEST_F(ForeignPkcs12, TheVectorsOfPythonCryptographyOpen) {
  int files = 0;
  for (const auto& file : std::filesystem::directory_iterator(vectorFile("pkcs12"))) {
    const std::string name = file.path().filename();
    SCOPED_TRACE(name);
    // The order of the tests matters: a name that ends in no-pwd.p12 also ends in pwd.p12, so the
    // empty password must be tried first. The file name-unicode-pwd.p12 gets "password".
    const std::string password = name.ends_with("no-pwd.p12") || name == "no-password.p12" ? ""
                                 : name.ends_with("pwd.p12")                               ? "password"
                                                                                           : "cryptography";
    writeBytes("a.p12", readBytes(file.path()));
    // OpenSSL's view of the file is the measure for ours. It must be taken before the rewrite at
    // the end of the loop.
    const std::string dump = openssl("pkcs12 -legacy -nodes -in a.p12 -passin pass:" + password);
    const Texts items = listing(*openStore("a.p12", password));
    const auto count = [&](std::string_view part) {
      return static_cast<size_t>(
          std::ranges::count_if(items, [&](auto& line) { return countOf(part, line) > 0; }));
    };
    // A pair has a certificate and a key, so it counts in both sums: two pairs and a lone
    // certificate make three certificates and two keys.
    EXPECT_EQ(count("cert ") + count("pair "), countOf("BEGIN CERTIFICATE", dump));
    EXPECT_EQ(count("key ") + count("pair "), countOf("BEGIN PRIVATE KEY", dump));
    EXPECT_EQ(count("MISMATCHED"), 0);
    expectReadsAndRewrites(password, items);
    ++files;
  }
  // Without this an empty directory would pass, as the loop would check nothing.
  EXPECT_GE(files, 30);
  EXPECT_EQ(labelsOf(*openView(vectorFile("pkcs12/name-unicode-pwd.p12"), "password"), ItemKind::KeyCert),
            Texts{"☺"});
}

TEST_F(ForeignPkcs12, FilesOfNssGnutlsAndJavaOpenWithTheirKeys) {
  const std::pair<std::string, Texts> cases[] = {
      {"nss.p12", {"cert Fixture CA", "pair leaf"}},
      {"gnutls.p12", {"cert CN=Fixture CA", "pair leaf"}},
      // keytool stores the issuer as a link of the key's chain, named after its subject, before its trusted
      // entry "ca", which is the name that Java shows.
      {"java.p12", {"cert ca", "pair leaf"}},
  };
  for (const auto& [name, items] : cases) {
    SCOPED_TRACE(name);
    writeBytes("a.p12", readBytes(dataFile("pkcs12/" + name)));
    expectReadsAndRewrites("fixture", items);
  }
}

TEST_F(ForeignPkcs12, JavasSecretKeyAndTrustedEntrySurviveAChangeOfPassword) {
  const auto secretKey = [](const char* password) {
    // The secret is not listed as an item, so it is sought among the bags. If there is none, the
    // exception fails the test, where two empty results would compare equal.
    for (const Bag& bag : readContainer("a.p12", password).bags) {
      if (bag.type == Bag::Type::ShroudedSecret) return decryptPrivateKey(bag.value, asBytes(password));
    }
    throw std::runtime_error("no secret");
  };
  writeBytes("a.p12", readBytes(dataFile("pkcs12/java.p12")));
  const JEXBuffer before = secretKey("fixture");

  openStore("a.p12", "fixture")->changePassword(passwordOf("fixture"), passwordOf(kPassword));
  EXPECT_EQ(secretKey(kPassword), before);
  const std::string dump = opensslDump();
  // Two items, yet three certificate bags: the leaf, and the issuer once in the chain and once as
  // the trusted entry. Neither copy may be dropped.
  EXPECT_EQ(countOf("BEGIN CERTIFICATE", dump), 3);
  EXPECT_EQ(countOf("2.16.840.1.113894.746875.1.1", dump), 1);

  // A certificate that is no longer trusted must not stay so for Java through its second bag.
  const Store store = openStore("a.p12");
  JEXStoreItem issuer = itemOf(*store, ItemKind::Cert, "ca");
  issuer.setTrusted(false);
  ASSERT_TRUE(store->updateItem(issuer, issuer));
  EXPECT_THAT(opensslDump(), Not(HasSubstr("2.16.840.1.113894.746875.1.1")));
}

TEST_F(ForeignPkcs12, OpensslReadsEveryKindOfItemOfOurs) {
  const Store store = createStore("a.p12");
  // An empty store already has its encryption, so the parameters show before the first insert.
  EXPECT_THAT(opensslDump(), HasSubstr("PBES2, PBKDF2, AES-256-CBC, Iteration 10000, PRF hmacWithSHA256"));

  const TestKey pending = TestKey::ec(), bare = TestKey::ec();
  writeText("pending.key", keyPem(pending));
  openssl("req -new -key pending.key -subj /CN=Pending -outform DER -out request.der");
  const auto request = std::make_shared<const JEXBuffer>(readBytes("request.der"));
  JEXStoreItem untrusted = certItem(added, "untrusted");
  untrusted.setTrusted(false);
  for (const JEXStoreItem& item : {
           pairItem(leaf, "leaf"),
           certItem(ca, "ca"),
           untrusted,
           keyItem(bare, "bare"),
           JEXStoreItem(ItemKind::Request, "pending", {nullptr, request, keyItem(pending, "").parts().key}),
           JEXStoreItem(ItemKind::Crl, "crl", {nullptr, std::make_shared<JEXBuffer>(ca.crl()), nullptr}),
       }) {
    ASSERT_TRUE(store->insertItem(item));
  }

  const std::string dump = opensslDump();
  for (const std::string& part : {keyPem(leaf.key), keyPem(pending), keyPem(bare), certificatePem(leaf),
                                  certificatePem(ca), certificatePem(added)}) {
    EXPECT_THAT(dump, HasSubstr(part));
  }
  // To OpenSSL the placeholder is a certificate with the subject of the request. Its issuer is
  // that subject followed by "certificate request".
  EXPECT_THAT(dump, HasSubstr("subject=CN = Pending\nissuer=CN = Pending certificate request"));
  EXPECT_THAT(dump, HasSubstr("crlBag"));
  EXPECT_EQ(countOf("2.16.840.1.113894.746875.1.1", dump), 1) << "only the trusted certificate without a key";
  EXPECT_EQ(JEXBuffer(itemOf(*openView("a.p12"), ItemKind::Request, "pending").encoding()), *request);
}

TEST_F(ForeignPkcs12, DamageIsNeverTakenForContent) {
  ASSERT_TRUE(createStore("a.p12")->insertItem(pairItem(leaf, "leaf")));
  const JEXBuffer image = readBytes("a.p12");
  const auto known = readContainer("a.p12").protection;
  const auto errorFor = [&](ByteView bytes) {
    return errorOf([&] { pkcs12::decode(bytes, known, nullptr); });
  };

  // A certificate is sound DER but no PKCS#12 file, so its error differs from that of a file cut
  // short by one byte.
  EXPECT_EQ(errorFor(ca.der), DbError::InvalidFileType);
  EXPECT_EQ(errorFor({}), DbError::InvalidFileType);
  EXPECT_EQ(errorFor(image.get().first(image.size() - 1)), DbError::Corruption);
  size_t corruptions = 0, tries = 0;
  // Every fifth byte has one bit flipped, each time in a fresh copy. All of these files must fail,
  // and more than eight in ten as corrupt: of 300 tries, at least 241.
  for (size_t at = 0; at < image.size(); at += 5, ++tries) {
    JEXBuffer damaged = image;
    damaged[at] ^= 0x10;
    const ErrorNumber error = errorFor(damaged);
    EXPECT_NE(error.value(), 0) << at;
    corruptions += error == DbError::Corruption;
  }
  // Damage to the salt, or to either end of the ciphertext, cannot be told from a wrong password.
  EXPECT_GT(corruptions, tries * 8 / 10);
}

}  // namespace
}  // namespace jex::test
