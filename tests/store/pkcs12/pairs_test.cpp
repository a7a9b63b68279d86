// Which key a program is given with which certificate of a PKCS#12 file, and what others read after a write.
#include <map>
#include <set>
#include <sstream>

#include "jexlyr/store/pkcs12/container.h"
#include "support/items.h"

namespace jex::test {
namespace {

using pkcs12::Bag;

class Pkcs12Pairs : public WithLibrary {
 protected:
  /// The bags that the openssl tool writes for the certificate and its key, under the name `name`.
  static std::vector<Bag> opensslBags(const TestCert& certificate, const std::string& name) {
    writeBytes("tool.der", certificate.der);
    writeBytes("tool.key", certificate.key.privateKeyInfo());
    openssl("x509 -inform DER -in tool.der -out tool.pem");
    openssl("pkey -inform DER -in tool.key -out tool.key.pem");
    openssl("pkcs12 -export -in tool.pem -inkey tool.key.pem -name " + name +
            " -out tool.p12 -passout 'pass:" + kPassword + "'");
    const auto known = pkcs12::Protection::ofPassword(asBytes(kPassword), pkcs12::kNormalIterations);
    return pkcs12::decode(readBytes("tool.p12"), known, nullptr).bags;
  }

  static void writeFile(const std::vector<Bag>& bags) {
    const auto protection = pkcs12::Protection::ofPassword(asBytes(kPassword), pkcs12::kNormalIterations);
    writeBytes("a.p12", pkcs12::encode({bags, {}, protection.forWriting(protection.vault)}));
  }

  /// For each certificate with a key, by label: whether the openssl tool finds the key to be the
  /// certificate's.
  static std::map<std::string, bool> pairsOf(JEXKM_DB_HANDLE db) {
    std::map<std::string, bool> pairs;
    for (const std::string& label : labelsOf(db)) {
      const auto item = keyItemOf(db, label);
      if (!item->epki || !item->hasCertificate) continue;
      const JEXKM_CertItem& certificate = *item->certList->item;
      pairs[label] = publicKeyOf(item->epki) == JEXBuffer(ByteView(certificate.subjectPublicKeyInfoDer,
                                                                   certificate.subjectPublicKeyInfoDerLen));
    }
    return pairs;
  }

  /// For each key of a.p12, as the openssl tool lists it, what the first certificate with its localKeyId is:
  /// "own", "another's" or "none".
  static std::multiset<std::string> pairsForOpenssl() {
    std::istringstream dump(
        openssl("pkcs12 -in a.p12 -info -nodes -passin 'pass:" + std::string(kPassword) + "'"));
    std::map<std::string, std::string> certificates;
    std::vector<std::pair<std::string, std::string>> keys;
    std::string line, keyId, later, *pem = nullptr;
    while (std::getline(dump, line)) {
      if (line.starts_with("Bag Attributes")) keyId.clear();
      if (line.starts_with("    localKeyID: ")) keyId = line.substr(16);
      if (line == "-----BEGIN CERTIFICATE-----") {
        const auto [certificate, isFirst] = certificates.try_emplace(keyId);
        pem = isFirst ? &certificate->second : &later;
      }
      if (line == "-----BEGIN PRIVATE KEY-----") pem = &keys.emplace_back(keyId, "").second;
      if (pem) *pem += line + "\n";
      if (line.starts_with("-----END ")) pem = nullptr;
    }
    std::multiset<std::string> pairs;
    for (const auto& [id, key] : keys) {
      const auto certificate = certificates.find(id);
      if (certificate == certificates.end()) {
        pairs.insert("none");
        continue;
      }
      writeText("tool.pem", certificate->second);
      writeText("tool.key.pem", key);
      const bool own =
          openssl("x509 -in tool.pem -noout -pubkey") == openssl("pkey -in tool.key.pem -pubout");
      pairs.insert(own ? "own" : "another's");
    }
    return pairs;
  }

  const TestCert a = TestCert::selfSigned(leafSpec("A"));
  const TestCert b = TestCert::selfSigned(leafSpec("B"));
};

TEST_F(Pkcs12Pairs, AKeyGoesWithItsOwnCertificateWhateverTheBagsSay) {
  const auto withAttributes = [](Bag bag, const char* name, const char* keyId) {
    bag.attributes = {};
    if (*name) bag.attributes.setFriendlyName(name);
    if (*keyId) bag.attributes.setLocalKeyId(keyId);
    return bag;
  };
  const std::vector<Bag> bagsOfA = opensslBags(a, "a"), bagsOfB = opensslBags(b, "b");
  const Bag &certificateOfA = bagsOfA[0], &keyOfA = bagsOfA[1];
  const Bag &certificateOfB = bagsOfB[0], &keyOfB = bagsOfB[1];
  ASSERT_EQ(certificateOfA.type, Bag::Type::Certificate);
  ASSERT_EQ(keyOfA.type, Bag::Type::ShroudedKey);

  const struct {
    const char* what;
    std::vector<Bag> bags;
    std::map<std::string, bool> pairs;
    std::multiset<std::string> keysForOpenssl = {"own", "own"};
  } cases[] = {
      {"one identifier for all",
       {withAttributes(certificateOfA, "a", "1"), withAttributes(certificateOfB, "b", "1"),
        withAttributes(keyOfA, "a", "1"), withAttributes(keyOfB, "b", "1")},
       {{"a", true}, {"b", true}}},
      {"one name for all, keys in the other order",
       {withAttributes(certificateOfA, "x", ""), withAttributes(certificateOfB, "x", ""),
        withAttributes(keyOfB, "x", ""), withAttributes(keyOfA, "x", "")},
       {{"x", true}, {"x (2)", true}}},
      {"crossed identifiers",
       {withAttributes(certificateOfA, "a", "1"), withAttributes(certificateOfB, "b", "2"),
        withAttributes(keyOfB, "", "1"), withAttributes(keyOfA, "", "2")},
       {{"a", true}, {"b", true}}},
      {"a key named after another certificate",
       {withAttributes(certificateOfA, "a", ""), withAttributes(certificateOfB, "b", ""),
        withAttributes(keyOfB, "a", "")},
       {{"b", true}},
       {"own"}},
      {"a key of no certificate in the file",
       {withAttributes(certificateOfA, "a", "1"), withAttributes(keyOfB, "a", "1")},
       {},
       {"none"}},
  };
  for (const auto& [what, bags, pairs, keysForOpenssl] : cases) {
    SCOPED_TRACE(what);
    writeFile(bags);
    for (const char* mode : {"ro", "rw"}) {
      const JEXKM_DB_HANDLE db = openDatabase("a.p12", mode);
      EXPECT_EQ(pairsOf(db), pairs) << mode;
      JEXKM_CloseKeyDb(db);
    }

    const JEXKM_DB_HANDLE imported = createDatabase("imported.kdb");
    EXPECT_OK(JEXKM_ImportKeysFromPFXFile(imported, "a.p12", kPassword));
    EXPECT_EQ(pairsOf(imported), pairs);
    JEXKM_CloseKeyDb(imported);
    ASSERT_OK(JEXKM_RemoveKeyDb("imported.kdb"));

    const JEXKM_DB_HANDLE db = openDatabase("a.p12");
    ASSERT_OK(storeCa(db, "written", TestCert::selfSigned(caSpec("Written"))));
    JEXKM_CloseKeyDb(db);
    EXPECT_EQ(pairsForOpenssl(), keysForOpenssl);
    const JEXBuffer written = readBytes("a.p12");
    EXPECT_FALSE(std::ranges::search(written, keyOfB.value).empty()) << "a key is kept as it was";
  }
}

// Every look-up by label finds a certificate before a bare key.
TEST_F(Pkcs12Pairs, AKeyNamedAfterACertificateNotItsOwnHasALabelOfItsOwn) {
  // certtool names both bags, whether the key belongs to the certificate or not.
  writeBytes("a.der", a.der);
  writeBytes("b.key.der", b.key.privateKeyInfo());
  openssl("x509 -inform DER -in a.der -out a.pem");
  openssl("pkey -inform DER -in b.key.der -out b.key");
  runCommand(std::string("certtool --to-p12 --load-certificate a.pem --load-privkey b.key --p12-name x ") +
             "--password '" + kPassword + "' --outder --outfile a.p12");
  // The second round reads what the first one's change wrote.
  for (const char* mode : {"ro", "rw", "rw"}) {
    const JEXKM_DB_HANDLE db = openDatabase("a.p12", mode);
    EXPECT_THAT(labelsOf(db), testing::ElementsAre("x", "x (2)")) << mode;
    EXPECT_FALSE(keyItemOf(db, "x")->hasPrivateKey) << mode;
    EXPECT_EQ(publicKeyOf(keyItemOf(db, "x (2)")->epki), b.key.subjectPublicKeyInfo()) << mode;
    if (std::string_view(mode) == "rw") {
      EXPECT_OK(storeCa(db, "written", TestCert::selfSigned(caSpec("Written"))));
      EXPECT_OK(JEXKM_DeleteKey(db, "written"));
    }
    JEXKM_CloseKeyDb(db);
  }
}

}  // namespace
}  // namespace jex::test
