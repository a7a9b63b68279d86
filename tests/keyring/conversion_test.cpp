/*
 * Converts key databases to key rings and back, and compares the results with rings built by the
 * test support code and with what the openssl tool reports. Most tests follow one path through
 * fixed file names: old.kdb is written to a.kyr, and a.kyr is read into new.kdb. Rings made by the
 * support code stand in for those of another program, so a mistake shared by reader and writer
 * cannot hide. The later tests turn to failures: which code is returned, and what is left on disk
 * afterwards.
 */
#include <fcntl.h>

#include <ctime>

#include "base/file.h"
#include "keyring/foreign_ring.h"
#include "keyring/jexkmwebdb.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Also the code expected for a ring that does not exist or whose folder is missing, so alone it
// does not prove that a password was wrong.
constexpr int kWrongRingPassword = JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
constexpr int kBadFormat = JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
// 60 days of 86,400 seconds.
constexpr long kSixtyDays = 5'184'000;
// The largest signed 32-bit time, far enough ahead that it is carried over unchanged instead of
// being refreshed as expired.
constexpr long kIn2038 = 0x7FFF'FFFF;

// Every test gets its own root with two certificates issued by it. The root is declared first
// because members are initialised in order of declaration and the other two need it.
class Conversion : public WithLibrary {
 protected:
  static int toRing(const char* kdbPassword = kPassword, const char* ringPassword = kRingPassword) {
    return JEXKM_Kdb2Kyr("old.kdb", kdbPassword, "a.kyr", ringPassword);
  }
  static int fromRing(const char* ringPassword = kRingPassword, const char* kdbPassword = kPassword) {
    // A conversion refuses a database that already exists, so the result of an earlier call has to
    // go. Whether there was one does not matter, hence the ignored return code.
    JEXKM_RemoveKeyDb("new.kdb");
    return JEXKM_Kyr2Kdb("a.kyr", ringPassword, "new.kdb", kdbPassword);
  }
  static int fromRingOf(const std::vector<ForeignRecord>& records) {
    writeBytes("a.kyr", foreignRing(records));
    return fromRing();
  }

  // Reads the ring with the library's own reader. A failure is recorded but does not stop the
  // test, so callers go on with whatever the ring then holds.
  static KeyRing writtenRing(const char* password = kRingPassword) {
    KeyRing ring;
    EXPECT_OK(WebDb_ReadFile("a.kyr", password, ring));
    return ring;
  }
  static long newExpiry(const char* password = kPassword) {
    // Starts at -1 so that a failed call cannot pass for 0, which is a legitimate expiry.
    long expiry = -1;
    EXPECT_OK(JEXKM_GetKeyDbPwdExpireTime("new.kdb", password, &expiry));
    return expiry;
  }

  static void storeCrl(JEXKM_DB_HANDLE db, const std::string& label, const JEXBuffer& crl) {
    storeItem(db, JEXStoreItem(ItemKind::Crl, label, {nullptr, std::make_shared<JEXBuffer>(crl), nullptr}));
  }

  static RecordPtr<JEXKM_ReqKeyItem> requestOf(JEXKM_DB_HANDLE db, const char* label) {
    JEXKM_ReqKeyItem* item = nullptr;
    // Callers dereference the result at once, so a missing request has to end the test here.
    if (JEXKM_GetReqKeyItemByLabel(db, label, &item) != JEXKM_OK) throw std::runtime_error("no request");
    return RecordPtr<JEXKM_ReqKeyItem>(item);
  }
  /// What the openssl tool says of the request and its signature.
  static std::string describe(const JEXKM_ReqKeyItem& request) {
    writeBytes("request.der", {request.certReq->der, request.certReq->derLen});
    // The signature is verified with the public key inside the request itself, so "verify OK"
    // shows that the request was signed with the matching private key.
    return openssl("req -inform DER -in request.der -noout -verify -text");
  }

  static int validate(JEXKM_DB_HANDLE db, const TestCert& certificate) {
    const size_t size = certificate.der.size();
    // The chain format puts a three-byte big-endian length before the certificate: 300 bytes
    // become 00 01 2C. The first byte is fixed at 0, which suffices below 65,536 bytes.
    const uint8_t length[] = {0, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    const JEXBuffer chain = joined({length, certificate.der});
    bool valid = false;
    return JEXKM_ValidateCertChain(db, chain.data(), chain.size(), &valid);
  }

  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestCert leaf = root.issue(leafSpec("Leaf"));
  const TestCert other = root.issue(leafSpec("Other"));
};

TEST_F(Conversion, ARingOfAnotherProgramBecomesADatabase) {
  const TestKey pending = TestKey::rsa();
  ForeignRecord withChain = keyRecord("server", leaf);
  withChain.certificates.append(root.der);
  withChain.opaque = JEXBuffer(asBytes("whatever"));
  // The flags have a second bit set beside the lowest, and the record must still come out as
  // trusted.
  ForeignRecord rootWithCrl = certificateRecord("root", root, 0x81);
  // Revokes other but not leaf. The two validations at the end differ only through this list, so
  // they show that it was imported and is consulted.
  rootWithCrl.crl = root.crl({.revoked = {other.serial}});
  // Has neither key, certificate nor CRL, so it must be skipped without failing the conversion.
  const ForeignRecord ofNoKind{.label = labelField("nothing"), .subject = nameOf("Nothing")};
  writeBytes("a.kyr", foreignRing({ofNoKind, requestRecord("pending", pending), withChain, rootWithCrl},
                                  kRingPassword, kIn2038));
  ASSERT_OK(fromRing());

  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  EXPECT_THAT(storedLabels(db, ItemKind::Cert), ElementsAre("root"));
  EXPECT_THAT(storedLabels(db, ItemKind::KeyCert), ElementsAre("server"));
  EXPECT_TRUE(keyItemOf(db, "root")->isTrusted);
  EXPECT_FALSE(keyItemOf(db, "server")->isTrusted);
  // The ring's first record with a certificate also has a key, and that makes it the default. The
  // records ahead of it hold no certificate and do not count.
  EXPECT_EQ(defaultLabelOf(db), "server");
  EXPECT_EQ(certificateOf(db, "server"), leaf.der);
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "server")->epki), leaf.key.subjectPublicKeyInfo());
  EXPECT_EQ(newExpiry(), kIn2038);

  // A ring keeps only the name and keys of a request, so the request found here was put together
  // and signed during the conversion.
  const auto request = requestOf(db, "pending");
  EXPECT_EQ(publicKeyOf(request->epki), pending.subjectPublicKeyInfo());
  EXPECT_THAT(describe(*request),
              AllOf(HasSubstr("verify OK"), HasSubstr("CN = pending"), HasSubstr("md5WithRSAEncryption")));

  EXPECT_OK(validate(db, leaf));
  EXPECT_CODE(validate(db, other), JEXKM_ERR_CERT_REVOKED);
}

TEST_F(Conversion, TheWrittenRingIsTheOneThatTheFormatDescribes) {
  const TestKey pending = TestKey::ec();
  const JEXBuffer first = root.crl();
  const JEXBuffer second = root.crl({.number = 2});
  JEXKM_DB_HANDLE db = 0;
  ASSERT_OK(JEXKM_CreateNewKeyDbEx("old.kdb", kPassword, kIn2038, JEXKM_KEYSTORE_LYR, 0, 0, &db));
  storeCrl(db, "first", first);
  storeCrl(db, "second", second);
  ASSERT_OK(storeCa(db, "A", root));
  ASSERT_OK(insertKey(db, "B", leaf, /*isDefault=*/true));
  ASSERT_OK(storeCa(db, "C", other));
  ASSERT_OK(JEXKM_SetTrustStatus(db, "C", 0));
  ASSERT_OK(insertRequest(db, "P", pending));
  ASSERT_OK(toRing());

  // The salts are the writer's to choose.
  const KeyRing written = writtenRing();
  // Encryption is salted, so the expected bytes can only be computed with the salt that was really
  // used. The bytes 04 08 are the DER header of an eight-byte octet string; the salt is the eight
  // bytes after it. The known key is then encrypted again with that salt, which makes a comparison
  // of the whole file possible.
  const auto expectedKey = [&](size_t record, const TestKey& key) {
    const ByteView actual = written.records.at(record).encryptedPrivateKey;
    const size_t salt = asText(actual).find("\x04\x08") + 2;
    return ringKeyOf(key, kRingPassword, actual.subspan(salt, 8), 256);
  };
  const auto expected = [](const char* label, const char* name, const TestKey& key,
                           const JEXBuffer& encrypted, const JEXBuffer& certificate, uint8_t flags) {
    return ForeignRecord{labelField(label), nameOf(name), {}, key.subjectPublicKeyInfo(),
                         encrypted,         certificate,  {}, flags};
  };
  // The order is part of the expectation: requests, then the default key, then the other
  // certificates and finally the CRLs, the last two groups newest first. Stored as A, B, C with B
  // as default, the certificates appear as B, C, A. The last argument is 1 for trusted entries,
  // and 0 for C, whose trust was withdrawn, and for the request.
  EXPECT_EQ(readBytes("a.kyr"),
            foreignRing({expected("P", "Request", pending, expectedKey(0, pending), {}, 0),
                         expected("B", "Leaf", leaf.key, expectedKey(1, leaf.key), leaf.der, 1),
                         expected("C", "Other", other.key, {}, other.der, 0),
                         expected("A", "Root", root.key, {}, root.der, 1),
                         {.label = labelField("second"), .crl = second},
                         {.label = labelField("first"), .crl = first}},
                        kRingPassword, kIn2038));
}

TEST_F(Conversion, ThereAndBackKeepsEverything) {
  // Mixes characters of two, three and four bytes in UTF-8, so a label that is cut or converted
  // wrongly on the way shows up.
  const char* const kNotAscii = "Schlüssel 鍵 🔑";
  const TestCert rsa = root.issue(leafSpec("RSA").withKey(TestKey::rsa()));
  const std::pair<const char*, TestKey> requests[] = {{"EC request", TestKey::ec()},
                                                      {"RSA request", TestKey::rsa()}};
  const JEXBuffer crl = root.crl({.revoked = {12345}});
  JEXKM_DB_HANDLE old = 0;
  ASSERT_OK(JEXKM_CreateNewKeyDbEx("old.kdb", kPassword, kIn2038, JEXKM_KEYSTORE_LYR, 0, 0, &old));
  ASSERT_OK(storeCa(old, "root", root));
  ASSERT_OK(insertKey(old, kNotAscii, leaf, /*isDefault=*/true));
  ASSERT_OK(insertKey(old, "rsa", rsa));
  // Withdraws trust from one entry so that both states of the flag make the journey.
  ASSERT_OK(JEXKM_SetTrustStatus(old, "rsa", 0));
  for (const auto& [label, key] : requests) ASSERT_OK(insertRequest(old, label, key));
  storeCrl(old, "liste noire à jour", crl);

  // Covers a new database password that differs from the old one, one password for everything, and
  // an empty ring password. Where the password changes, the private keys must come out encrypted
  // under the new one.
  for (const auto& [ringPassword, newPassword] :
       {std::pair{kRingPassword, "a third one"}, {kPassword, kPassword}, {"", kPassword}}) {
    SCOPED_TRACE(ringPassword);
    ASSERT_OK(toRing(kPassword, ringPassword));
    ASSERT_OK(fromRing(ringPassword, newPassword));
    const JEXKM_DB_HANDLE db = openDatabase("new.kdb", "ro", newPassword);

    EXPECT_THAT(labelsOf(db), testing::UnorderedElementsAreArray(labelsOf(old)));
    EXPECT_EQ(defaultLabelOf(db), kNotAscii);
    EXPECT_EQ(newExpiry(newPassword), kIn2038);
    for (const auto& [label, certificate] : {std::pair{"root", root}, {kNotAscii, leaf}, {"rsa", rsa}}) {
      const auto item = keyItemOf(db, label);
      EXPECT_EQ(certificateOf(db, label), certificate.der);
      EXPECT_EQ(item->isTrusted, keyItemOf(old, label)->isTrusted) << label;
      // The root was stored without a private key, so there is none to compare.
      if (certificate.der == root.der) continue;
      EXPECT_EQ(publicKeyOf(item->epki, newPassword), certificate.key.subjectPublicKeyInfo());
    }
    for (const auto& [label, key] : requests) {
      const auto request = requestOf(db, label);
      EXPECT_EQ(publicKeyOf(request->epki, newPassword), key.subjectPublicKeyInfo());
      EXPECT_THAT(describe(*request), AllOf(HasSubstr("verify OK"), HasSubstr("CN = Request")));
    }
    EXPECT_THAT(storedLabels(db, ItemKind::Crl), ElementsAre("liste noire à jour"));
    EXPECT_EQ(JEXBuffer(storedItems(db, ItemKind::Crl).at(0).encoding()), crl);
    // The next round removes new.kdb and creates it again.
    JEXKM_CloseKeyDb(db);
  }
}

TEST_F(Conversion, EachRequestIsSignedInAWayThatSuitsItsKey) {
  const struct {
    const char* label;
    JEXKM_SignatureAlgorithm code;
    uint32_t bits;
    // Expected after the round trip and independent of the algorithm the request was created with:
    // the EC request asks for SHA-384 and comes back signed with SHA-256. Where it is null, only
    // the survival of the label is checked.
    const char* algorithm;
  } cases[] = {
      {"DSA", JEXKM_SIG_DSA_SHA256, 1024, "dsaWithSHA1"},
      {"EC", JEXKM_SIG_ECDSA_SHA384, 384, "ecdsa-with-SHA256"},
      {"Dilithium", JEXKM_SIG_DILITHIUM_SHA512, 0, nullptr},
      {"Diffie-Hellman", JEXKM_SIG_DIFFIE_HELLMAN, 2048, nullptr},
      {"Kyber", JEXKM_SIG_KYBER, 0, nullptr},
  };
  const JEXKM_DB_HANDLE old = createDatabase("old.kdb");
  JEXKM_DNItem subject{};
  subject.commonName = const_cast<char*>("Pending");
  for (const auto& [label, code, bits, algorithm] : cases) {
    ASSERT_OK(JEXKM_CreateNewCertReqSigExt(old, label, bits, &subject, code, nullptr, 0, "a.req", nullptr,
                                           nullptr));
  }
  // The free key leaves the digest open and is expected to be used with SHA-256. The bound one
  // carries SHA-384 in its own parameters, and a signature with another digest would violate them.
  openssl("genpkey -algorithm RSA-PSS -out free.key");
  openssl(
      "genpkey -algorithm RSA-PSS -pkeyopt rsa_pss_keygen_md:sha384 -pkeyopt rsa_pss_keygen_mgf1_md:sha384 "
      "-out bound.key");
  for (const std::string name : {"free", "bound"}) {
    // The private key is encrypted under the database's password because the insert call takes it
    // in encrypted form and is given no password.
    openssl("req -new -subj /CN=PSS -outform DER -out pss.req -key " + name + ".key");
    openssl("pkcs8 -topk8 -outform DER -out pss.p8 -passout 'pass:" + std::string(kPassword) + "' -in " +
            name + ".key");
    const JEXBuffer request = readBytes("pss.req");
    const JEXBuffer key = readBytes("pss.p8");
    ASSERT_OK(JEXKM_InsertReqKey(old, name.c_str(), request.size(), request.data(), key.size(), key.data()));
  }
  ASSERT_OK(toRing());
  ASSERT_OK(fromRing());

  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  EXPECT_THAT(requestLabelsOf(db), testing::UnorderedElementsAreArray(requestLabelsOf(old)));
  for (const auto& [label, code, bits, algorithm] : cases) {
    if (!algorithm) continue;  // The openssl tool cannot verify it.
    EXPECT_THAT(describe(*requestOf(db, label)), AllOf(HasSubstr("verify OK"), HasSubstr(algorithm)));
  }
  EXPECT_THAT(describe(*requestOf(db, "free")), AllOf(HasSubstr("verify OK"), HasSubstr("sha256")));
  EXPECT_THAT(describe(*requestOf(db, "bound")), AllOf(HasSubstr("verify OK"), HasSubstr("sha384")));
}

TEST_F(Conversion, TheRingsPasswordIsTriedWholeAndCut) {
  std::string text;
  // Joins 100 to 169 into 210 digits, more than the longest password needed. Every password is a
  // prefix of this text, so a longer one always begins with the shorter.
  for (int i = 100; i < 170; ++i) text += std::to_string(i);
  // Lengths of the password that protects the ring and of the one supplied. The supplied one works
  // whole up to 128 bytes, or cut to 128, 32 or 8. So 40 given opens a ring made with 8, but not
  // one made with 33, as no cut falls there. A ring made with 129 cannot be opened even by its
  // exact password.
  const struct {
    size_t ringHas;
    size_t given;
    int code = JEXKM_OK;
  } cases[] = {
      {8, 9},
      {8, 40},
      {32, 33},
      {40, 40},
      {128, 200},
      {7, 8, kWrongRingPassword},
      {9, 12, kWrongRingPassword},
      {33, 40, kWrongRingPassword},
      {129, 129, kWrongRingPassword},
  };
  for (const auto& [ringHas, given, code] : cases) {
    const std::string password = text.substr(0, ringHas);
    writeBytes("a.kyr", foreignRing({keyRecord("key", leaf, password)}, password));
    EXPECT_CODE(fromRing(text.substr(0, given).c_str()), code) << ringHas << " of " << given;
  }
}

TEST_F(Conversion, LongPasswordsAreCutTo128Bytes) {
  const std::string cut(128, 'p');
  const std::string longer = cut + "and more";
  // Both databases must open with the longer password, whichever of the two they were created
  // with.
  for (const std::string& databaseHas : {cut, longer}) {
    JEXKM_RemoveKeyDb("old.kdb");
    storeItem(createDatabase("old.kdb", databaseHas.c_str()), newKeyCertItem("key"));
    ASSERT_OK(toRing(longer.c_str(), longer.c_str()));
    // Reading with exactly 128 bytes shows that the writer dropped the rest instead of using it.
    EXPECT_EQ(writtenRing(cut.c_str()).records.size(), 1U);
  }
  EXPECT_OK(fromRing(longer.c_str()));
}

TEST_F(Conversion, AnExpiryThatHasPassedBecomesSixtyDaysFromNow) {
  const long now = std::time(nullptr);
  // Allows ten minutes for a slow run after now was taken.
  const auto isRefreshed = testing::AllOf(testing::Ge(now + kSixtyDays), testing::Lt(now + kSixtyDays + 600));
  JEXKM_DB_HANDLE db = 0;
  // An expiry equal to the present second already counts as passed.
  ASSERT_OK(JEXKM_CreateNewKeyDbEx("old.kdb", kPassword, now, JEXKM_KEYSTORE_LYR, 0, 0, &db));
  ASSERT_OK(toRing());
  EXPECT_THAT(writtenRing().expiry, isRefreshed);

  writeBytes("a.kyr", foreignRing({}, kRingPassword, now));
  ASSERT_OK(fromRing());
  EXPECT_THAT(newExpiry(), isRefreshed);

  ASSERT_OK(fromRingOf({}));
  // An expiry of 0 means none and is not refreshed, although as a time it lies in the past. A ring
  // without records still gives a valid, empty database.
  EXPECT_EQ(newExpiry(), 0);
  EXPECT_THAT(labelsOf(openDatabase("new.kdb")), IsEmpty());
}

TEST_F(Conversion, OfDuplicatesTheLastIsTakenAndAFirstCertificateIsNoDefault) {
  const TestCert third = root.issue(leafSpec("Third"));
  // Two kinds of duplicate: "twice" is one label with two certificates, while "copy" and "third"
  // are two labels for one certificate. In both cases the later record stays.
  ASSERT_OK(
      fromRingOf({certificateRecord("root", root), keyRecord("twice", leaf), certificateRecord("copy", third),
                  keyRecord("twice", other), certificateRecord("third", third)}));
  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  EXPECT_THAT(storedLabels(db, ItemKind::Cert), ElementsAre("third", "root"));
  EXPECT_EQ(certificateOf(db, "twice"), other.der);
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "twice")->epki), other.key.subjectPublicKeyInfo());
  // The first record with a certificate has no key, so there is no default; the keys that follow
  // are not considered instead.
  EXPECT_EQ(defaultLabelOf(db), "");
}

TEST_F(Conversion, AKeyIsNotLostToACopyOfItsCertificate) {
  const TestCert third = root.issue(leafSpec("Third"));
  // Three collisions of a key with a later certificate. "mine" meets its own certificate under
  // another label and "leaf" under the same label, and both keep their key. "taken" is reused for
  // a different certificate, so there the last record wins the label, and the certificate of the
  // displaced key remains as "other".
  ASSERT_OK(fromRingOf({keyRecord("mine", root), keyRecord("leaf", leaf), keyRecord("taken", other),
                        certificateRecord("as a root", root, KeyRingRecord::kTrusted),
                        certificateRecord("leaf", leaf), certificateRecord("other", other),
                        certificateRecord("taken", third)}));
  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  EXPECT_THAT(storedLabels(db, ItemKind::Cert), ElementsAre("taken", "other"));
  ASSERT_THAT(storedLabels(db, ItemKind::KeyCert), ElementsAre("leaf", "mine"));
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "mine")->epki), root.key.subjectPublicKeyInfo());
  EXPECT_EQ(defaultLabelOf(db), "mine");
  const std::vector<JEXStoreItem> keys = storedItems(db, ItemKind::KeyCert);
  EXPECT_FALSE(keys[0].isTrusted());
  // The key records are not trusted themselves. This trust comes from the later copy, "as a root",
  // which is merged into the key's entry.
  EXPECT_TRUE(keys[1].isTrusted());
}

TEST_F(Conversion, ALabelEndsAtItsZeroOrWithItsFieldAndMayBeLatin1) {
  // The first label has no terminating zero, so reading must stop at the end of the field and not
  // run into what follows. The second has text after its zero, which must be dropped. A lone FC
  // byte is not valid UTF-8 and is taken as Latin-1. Unlike a certificate, a CRL may lack a label.
  ASSERT_OK(fromRingOf({{.label = "no zero", .subject = nameOf("Next"), .certificates = root.der},
                        {.label = labelField("early") + "zero", .certificates = leaf.der},
                        {.label = labelField("M\xFCller"), .certificates = other.der},
                        {.crl = root.crl()}}));
  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  EXPECT_THAT(storedLabels(db), ElementsAre("Müller", "early", "no zero"));
  EXPECT_THAT(storedLabels(db, ItemKind::Crl), ElementsAre(""));
}

TEST_F(Conversion, EachBadRecordHasItsCodeAndCreatesNothing) {
  // Puts the given bytes after a sound certificate, where a second one would begin.
  const auto after = [&](const char* digits) {
    return ForeignRecord{.label = "x",
                         .certificates = joined({leaf.der, JEXUtility::hexStringToBinary(digits)})};
  };
  ForeignRecord badName = requestRecord("x", leaf.key);
  badName.subject.append(uint8_t{0});
  ForeignRecord othersKey = keyRecord("x", leaf);
  othersKey.key = ringKeyOf(other.key);
  ForeignRecord othersRequest = requestRecord("x", leaf.key);
  othersRequest.publicKey = other.key.subjectPublicKeyInfo();
  // In DER, 82 announces two length octets, so "308201" breaks off after one of them. "300200"
  // claims two bytes of contents and has one, and "3082ffff00" claims 65,535. "30810100" is
  // complete with its single byte, so it passes the length checks and fails only when parsed as a
  // certificate, hence the different code.
  const struct {
    const char* what;
    ForeignRecord record;
    int code;
  } cases[] = {
      {"certificate without a label", {.certificates = leaf.der}, JEXKM_ERR_PARAMETER},
      {"tag without a length", after("30"), JEXKM_ERR_PARAMETER},
      {"length octets past the field", after("308201"), JEXKM_ERR_PARAMETER},
      {"short contents past the field", after("300200"), JEXKM_ERR_PARAMETER},
      {"long contents past the field", after("3082ffff00"), JEXKM_ERR_PARAMETER},
      {"second certificate that is none", after("30810100"), JEXKM_ERR_ASN},
      {"key that is none", {.label = "x", .key = nameOf("x"), .certificates = leaf.der}, JEXKM_ERR_ASN},
      {"key under another password", keyRecord("x", leaf, "other"), JEXKM_ERR_DATABASE_INVALID_PASSWORD},
      {"request under another password", requestRecord("x", leaf.key, "other"), kBadFormat},
      {"request with a bad name", badName, kBadFormat},
      {"key of another certificate", othersKey, JEXKM_ERR_VALIDATION_KEY_PAIR},
      {"request for another key", othersRequest, JEXKM_ERR_VALIDATION_KEY_PAIR},
      {"CRL that is none", {.label = "x", .crl = leaf.der}, kBadFormat},
  };
  for (const auto& [what, record, code] : cases) {
    // A good record comes first, so the absence of a database shows that the whole ring is checked
    // before anything is created.
    EXPECT_CODE(fromRingOf({certificateRecord("root", root), record}), code) << what;
    EXPECT_FALSE(JEXKM_IsFilePresent("new.kdb")) << what;
  }
}

TEST_F(Conversion, ALateFailureLeavesWhatCameBeforeIt) {
  // Each record is sound by itself. The second request fails only when it is stored, because its
  // label already belongs to a key. By then the database exists and keeps the earlier entries,
  // while the CRL is never reached.
  EXPECT_CODE(fromRingOf({keyRecord("key", leaf),
                          requestRecord("fine", other.key),
                          requestRecord("key", root.key),
                          {.label = "crl", .crl = root.crl()}}),
              JEXKM_ERR_UNKNOWN);
  const JEXKM_DB_HANDLE db = openDatabase("new.kdb");
  EXPECT_EQ(defaultLabelOf(db), "key");
  EXPECT_THAT(requestLabelsOf(db), ElementsAre("fine"));
  EXPECT_THAT(storedLabels(db, ItemKind::Crl), IsEmpty());
}

TEST_F(Conversion, ADatabaseThatCannotBeFilledIsNoSuccess) {
  std::vector<ForeignRecord> records;
  for (int i = 0; i < 200; ++i)
    records.push_back(certificateRecord(std::to_string(i), root.issue(leafSpec("Leaf"))));
  createDatabase("empty.kdb");
  writeBytes("a.kyr", foreignRing(records));

  // Leaves room for 8,192 bytes beyond an empty database. Even at 100 bytes each, 200 certificates
  // would need 20,000, so a write must fail midway. The ring is written before the limit applies.
  const FileSizeLimit fullDisk(std::filesystem::file_size("empty.kdb") + 8192);
  EXPECT_CODE(fromRing(), JEXKM_ERR_DATABASE_WRITE);
}

TEST_F(Conversion, BadArgumentsChangeNothing) {
  storeItem(createDatabase("old.kdb"), newCertItem("mine"));
  createDatabase("old.p12");
  const JEXBuffer ring = foreignRing({certificateRecord("root", root)});
  writeBytes("a.kyr", ring);

  constexpr int kNull = JEXKM_ERR_NULL_PARAMETER;
  // An empty source name is treated like a null one, while an empty password is allowed and
  // reaches the later checks.
  const struct {
    decltype(&JEXKM_Kdb2Kyr) convert;
    const char *from, *fromPassword, *to, *toPassword;
    int code;
  } cases[] = {
      {JEXKM_Kdb2Kyr, nullptr, kPassword, "a.kyr", "", kNull},
      {JEXKM_Kdb2Kyr, "", kPassword, "a.kyr", "", kNull},
      {JEXKM_Kdb2Kyr, "old.kdb", nullptr, "a.kyr", "", kNull},
      {JEXKM_Kdb2Kyr, "old.kdb", kPassword, nullptr, "", kNull},
      {JEXKM_Kdb2Kyr, "old.kdb", kPassword, "a.kyr", nullptr, kNull},
      {JEXKM_Kdb2Kyr, "missing.kdb", kPassword, "a.kyr", "", JEXKM_ERR_KEYDB_NOT_EXIST},
      {JEXKM_Kdb2Kyr, "old.kdb", "wrong", "a.kyr", "", JEXKM_ERR_DATABASE_INVALID_PASSWORD},
      {JEXKM_Kdb2Kyr, "old.p12", kPassword, "a.kyr", "", JEXKM_ERR_DATABASE_INVALID_FILE_TYPE},
      {JEXKM_Kdb2Kyr, "old.kdb", kPassword, "nowhere/a.kyr", "", kWrongRingPassword},
      {JEXKM_Kyr2Kdb, nullptr, kRingPassword, "new.kdb", "", kNull},
      {JEXKM_Kyr2Kdb, "a.kyr", nullptr, "new.kdb", "", kNull},
      {JEXKM_Kyr2Kdb, "a.kyr", kRingPassword, nullptr, "", kNull},
      {JEXKM_Kyr2Kdb, "a.kyr", kRingPassword, "new.kdb", nullptr, kNull},
      {JEXKM_Kyr2Kdb, "missing.kyr", kRingPassword, "new.kdb", "", kWrongRingPassword},
      {JEXKM_Kyr2Kdb, "a.kyr", kRingPassword, "old.kdb", kPassword, JEXKM_ERR_DATABASE_ALREADY_EXISTS},
      {JEXKM_Kyr2Kdb, "a.kyr", kRingPassword, "new.p12", kPassword, JEXKM_ERR_INVALID_DB_HANDLE},
  };
  for (const auto& c : cases) {
    // The pointer difference is the index of the row, which identifies it in a failure message.
    EXPECT_CODE(c.convert(c.from, c.fromPassword, c.to, c.toPassword), c.code) << "case " << &c - cases;
  }

  // The mode belongs to the process, so it is switched off again before the checks below and for
  // the tests that follow.
  ASSERT_OK(JEXKM_SetFIPSOn(1));
  EXPECT_CODE(toRing(), JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM);
  EXPECT_CODE(fromRing(), JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM);
  ASSERT_OK(JEXKM_SetFIPSOn(0));

  EXPECT_EQ(readBytes("a.kyr"), ring);
  EXPECT_THAT(labelsOf(openDatabase("old.kdb")), ElementsAre("mine"));
  EXPECT_FALSE(JEXKM_IsFilePresent("new.kdb"));
}

TEST_F(Conversion, NoRingIsWrittenOverItsOwnDatabaseByAnyName) {
  namespace fs = std::filesystem;
  storeItem(createDatabase("old.kdb"), newRequestItem("request"));
  fs::create_directory("folder");
  fs::create_directory_symlink(".", "here");
  fs::create_symlink("old.kdb", "alias.kdb");
  fs::create_symlink("old.kdb", "link.kyr");
  fs::create_symlink("old.sth", "stash.kyr");
  fs::create_hard_link("old.crl", "hard.kyr");
  // Kept in a variable because the table stores only the pointer from c_str.
  const std::string absolute = fs::absolute("old.rdb");

  const auto contents = [] {
    std::vector<JEXBuffer> all;
    for (const char* file : {"old.kdb", "old.rdb", "old.crl"}) all.push_back(readBytes(file));
    return all;
  };
  const std::vector<JEXBuffer> before = contents();
  const std::vector<std::string> files = filesHere();
  // Names are not enough to decide this: symbolic links, a linked folder and a hard link all lead
  // to the same files. A database opened through an alias protects the companions of both names,
  // old.rdb as well as alias.sth.
  const struct {
    const char* database;
    const char* ring;
  } cases[] = {
      {"old.kdb", "old.kdb"},      {"old.kdb", "./old.kdb"},         {"old.kdb", absolute.c_str()},
      {"old.kdb", "old.crl"},      {"old.kdb", "folder/../old.rdb"}, {"old.kdb", "here/old.crl"},
      {"old.kdb", "old.sth"},      {"old.kdb", "link.kyr"},          {"old.kdb", "stash.kyr"},
      {"old.kdb", "hard.kyr"},     {"alias.kdb", "old.rdb"},         {"alias.kdb", "alias.sth"},
      {"here/old.kdb", "old.kdb"},
  };
  for (const auto& [database, ring] : cases) {
    EXPECT_CODE(JEXKM_Kdb2Kyr(database, kPassword, ring, kRingPassword), JEXKM_ERR_PARAMETER)
        << database << " to " << ring;
  }
  EXPECT_EQ(contents(), before);
  // An unchanged list of files shows that a refused conversion leaves no temporary file either.
  EXPECT_EQ(filesHere(), files);
  EXPECT_THAT(requestLabelsOf(openDatabase("old.kdb")), ElementsAre("request"));
}

TEST_F(Conversion, OnlyAWholeRingReplacesTheOldOneAndItIsPrivate) {
  const JEXKM_DB_HANDLE db = createDatabase("old.kdb");
  storeItem(db, newKeyCertItem("key"));
  writeText("a.kyr", "old");
  std::filesystem::permissions("a.kyr", static_cast<std::filesystem::perms>(0644));
  {
    // Limited to this block, so that the next conversion can write the file in full.
    const FileSizeLimit fullDisk(100);
    EXPECT_CODE(toRing(), JEXKM_ERR_FILE_WRITE);
  }
  EXPECT_EQ(readText("a.kyr"), "old");
  ASSERT_OK(toRing());
  // The old ring was readable by everyone (0644). The new one must not inherit that, as it
  // contains private keys.
  EXPECT_EQ(modeOf("a.kyr"), 0600U);

  const JEXBuffer whole = readBytes("a.kyr");
  // A CRL with 500 entries does not fit into a ring. The failure must again leave the previous
  // ring untouched, byte for byte.
  storeCrl(db, "too large", root.crl({.revoked = std::vector<long>(500, 1)}));
  EXPECT_CODE(toRing(), JEXKM_ERR_FILE_WRITE);
  EXPECT_EQ(readBytes("a.kyr"), whole);
}

TEST_F(Conversion, ADamagedCompanionFailsAndAMissingOneIsEmpty) {
  const JEXKM_DB_HANDLE db = createDatabase("old.kdb");
  storeItem(db, newCertItem("certificate"));
  storeItem(db, newRequestItem("request"));
  storeCrl(db, "list", root.crl());
  JEXKM_CloseKeyDb(db);

  size_t records = 3;
  for (const char* companion : {"old.rdb", "old.crl"}) {
    writeText(companion, std::string(4096, 'x'));
    EXPECT_CODE(toRing(), JEXKM_ERR_DATABASE_CORRUPTION) << companion;
    // Returns false when there was nothing to remove, so this checks that the failed conversion
    // left no ring behind.
    EXPECT_FALSE(std::filesystem::remove("a.kyr"));

    std::filesystem::remove(companion);
    ASSERT_OK(toRing());
    // Of the certificate, the request and the CRL, one disappears with each companion: two records
    // remain after the first round and one after the second.
    EXPECT_EQ(writtenRing().records.size(), --records);
    std::filesystem::remove("a.kyr");
  }
}

TEST_F(Conversion, ADatabaseThatStaysBusyCannotBeOpened) {
  JEXKM_CloseKeyDb(createDatabase("old.kdb"));
  // The lock of an open file description also keeps out the process that holds it.
  const FileDescriptor holder(open("old.kdb", O_RDWR));
  // Start and length stay zero, which covers the file from its beginning to its end however large
  // it grows. The process id must also be zero for this kind of lock.
  flock wholeFile{};
  wholeFile.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(holder.get(), F_OFD_SETLK, &wholeFile), 0);
  EXPECT_CODE(toRing(), JEXKM_ERR_DATABASE_OPEN);
}

}  // namespace
}  // namespace jex::test
