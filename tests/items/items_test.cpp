/*
 * Tests the calls that store, find, change, receive and renew items, on each kind of database.
 * Every test of the fixture starts from the same three items and runs twice, once on their
 * database directly and once through an empty primary that has it as its secondary, so some
 * expectations depend on the route. Tests close and reopen the database to see what was written
 * and not just what the handle remembers. A group of helpers makes certificates that encode a
 * known public key differently, to show when such a certificate still finds its key and when it is
 * refused.
 */
#include "support/items.h"

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "asn1/crl.h"
#include "jexlyr/crypto/key.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The labels go beyond ASCII, up to a character of four bytes in UTF-8, so each test also checks
// that labels survive storage and look-up.
constexpr const char* kRoot = "Wurzel für alle";
constexpr const char* kKey = "鍵 🔑";
constexpr const char* kPending = "демо";

enum class Route { Direct, ThroughSecondary };

/// A database with a root, a default key and a pending request. The tests reach it under its own handle, and
/// again as the secondary of an empty one.
class Items : public WithLibrary, public testing::WithParamInterface<std::tuple<DatabaseKind, Route>> {
 protected:
  // The members below have already created the database "keys". For the other route an empty
  // primary is created and closed again, so that reopen finds a file to open.
  void SetUp() override {
    ASSERT_OK(storeCa(db, kRoot, root));
    ASSERT_OK(insertKey(db, kKey, leaf, true));
    ASSERT_OK(insertRequest(db, kPending, pendingKey));
    if (throughSecondary()) JEXKM_CloseKeyDb(createDatabase(fileNamed("primary")));
    reopen();
  }

  static bool throughSecondary() { return std::get<Route>(GetParam()) == Route::ThroughSecondary; }
  static std::string fileNamed(const std::string& base) {
    return base + std::get<DatabaseKind>(GetParam()).extension;
  }

  /// Shows what reached the disk.
  void reopen(const char* mode = "rw") {
    // Closed first, so that the new handle has to read the files.
    JEXKM_CloseKeyDb(db);
    db = openDatabase(fileNamed("keys"), mode);
    if (!throughSecondary()) return;
    // The handle of "keys" moves into `secondary` and db becomes the primary, so the tests use db
    // the same way on both routes.
    const JEXKM_DB_HANDLE secondary = std::exchange(db, openDatabase(fileNamed("primary"), mode));
    ASSERT_OK(JEXKM_SetSecondaryKeyDb(db, secondary));
    // Once attached, the secondary stays reachable through db without this handle.
    JEXKM_CloseKeyDb(secondary);
  }

  // Compares with the state that SetUp built, order included. It holds only while a test has
  // changed nothing, or has put everything back.
  void expectUnchanged(const char* what) {
    EXPECT_THAT(labelsOf(db), ElementsAre(kRoot, kKey)) << what;
    EXPECT_THAT(requestLabelsOf(db), ElementsAre(kPending)) << what;
    EXPECT_EQ(defaultLabelOf(db), kKey) << what;
  }

  int receive(const TestCert& certificate, bool setDefault) {
    return JEXKM_ReceiveCert(db, certificate.der.data(), certificate.der.size(), setDefault);
  }

  // The flag is dropped: tests compare the code, which also tells why a certificate is not valid.
  int validate(const char* label) {
    bool valid = false;
    return JEXKM_ValidateCert(db, label, &valid);
  }

  // Members are initialised in the order of declaration, so root must stay ahead of the
  // certificates that it issues, and pendingKey ahead of answer.
  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestCert leaf = root.issue(leafSpec("Leaf"));
  const TestKey pendingKey = TestKey::ec();
  // Fits the pending request but is not stored by SetUp; receiving it is up to the tests.
  const TestCert answer = root.issue(leafSpec("Answer").withKey(pendingKey));
  JEXKM_DB_HANDLE db = createDatabase(fileNamed("keys"));
};

INSTANTIATE_TEST_SUITE_P(, Items,
                         testing::Combine(testing::ValuesIn(kDatabaseKinds),
                                          testing::Values(Route::Direct, Route::ThroughSecondary)),
                         [](const auto& test) {
                           // The suffix keeps the names of the two routes apart, as each test name
                           // has to be unique.
                           return std::get<0>(test.param).name +
                                  std::string(std::get<1>(test.param) == Route::Direct ? "" : "AsSecondary");
                         });

/// "label", or "label+key", for each record; the list is released.
Labels describe(JEXKM_KeyItemList* list) {
  // Keeps the head of the list, since the loop below runs `list` down to null. A null list gives
  // no labels.
  const RecordPtr<JEXKM_KeyItemList> owner(list);
  Labels items;
  for (; list; list = list->next) {
    const JEXKM_KeyItem& item = *list->item;
    // A record that is not trusted gets " untrusted" added, so "lower untrusted" is a certificate
    // without its key and without trust.
    items.push_back(item.label + std::string(item.hasPrivateKey ? "+key" : "") +
                    (item.isTrusted ? "" : " untrusted"));
  }
  return items;
}

TEST_P(Items, EachKindIsListedAndFound) {
  const TestKey bareKey = TestKey::ec();
  const JEXBuffer crl = root.crl();
  storeItem(db, JEXCrlItem(decode<JEXASNCertificateList>(crl), "crl"));
  storeItem(db, JEXKeyItem(JEXKRYKey::fromPrivateKeyInfo(bareKey.privateKeyInfo()), "bare"));
  reopen();
  // The bare key and the CRL are listed among the labels, but the pending request is not.
  EXPECT_THAT(labelsOf(db), ElementsAre(kRoot, kKey, "bare", "crl"));

  const auto key = keyItemOf(db, kKey);
  EXPECT_TRUE(key->hasPrivateKey && key->hasCertificate && key->isTrusted && key->isDefault);
  EXPECT_EQ(publicKeyOf(key->epki), leaf.key.subjectPublicKeyInfo());
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "bare")->epki), bareKey.subjectPublicKeyInfo());
  EXPECT_EQ(certificateOf(db, kRoot), root.der);
  EXPECT_EQ(keyItemOf(db, "crl")->crlDerLen, crl.size());

  // A private key counts as present only together with its certificate. The request and "bare"
  // both hold a key, yet the answer is OK and false. The size of "bare" is not found at all,
  // although the item exists.
  const struct {
    const char* label;
    bool exists, withKey;
    uint32_t keySize;
  } cases[] = {{kRoot, true, false, 256},
               {kKey, true, true, 256},
               {kPending, true, false, 256},
               {"bare", true, false, 0},
               {"none", false, false, 0}};
  for (const auto& [label, exists, withKey, keySize] : cases) {
    // Starts as the opposite of what is expected, and the size as 1, which no case expects. The
    // calls must therefore write both, even for "none", where they fail.
    bool present = !withKey;
    uint32_t size = 1;
    EXPECT_CODE(JEXKM_IsPrivateKeyPresent(db, label, &present),
                exists ? JEXKM_OK : JEXKM_ERR_KEY_GET_BY_LABEL)
        << label;
    EXPECT_CODE(JEXKM_GetKeySize(db, label, &size), keySize ? JEXKM_OK : JEXKM_ERR_KEY_GET_BY_LABEL) << label;
    EXPECT_EQ(std::pair(present, size), std::pair(withKey, keySize)) << label;
  }

  JEXKM_KeyItem* none = nullptr;
  // The label exists, but as a request, and this call looks among key items.
  EXPECT_CODE(JEXKM_GetKeyItemByLabel(db, kPending, &none), JEXKM_ERR_KEY_GET_BY_LABEL);
}

TEST_P(Items, ALookUpByPublicKeyPrefersTheItemWithTheKey) {
  // A second certificate for the leaf's key, stored without the key.
  ASSERT_OK(storeCa(db, "twin", root.issue(leafSpec("Twin").withKey(leaf.key))));
  const auto holdersOf = [&](const TestKey& key) {
    const JEXBuffer publicKey = key.subjectPublicKeyInfo();
    JEXKM_KeyItemList* list = nullptr;
    EXPECT_OK(JEXKM_GetKeyItemsByPublicKey(db, publicKey.size(), publicKey.data(), &list));
    return describe(list);
  };
  // One item, not two: "twin" is left out because kKey has the private key. For the root no item
  // has it, so the certificate alone is given. The key of a mere request finds nothing, which is
  // still OK.
  EXPECT_THAT(holdersOf(leaf.key), ElementsAre(kKey + std::string("+key")));
  EXPECT_THAT(holdersOf(root.key), ElementsAre(kRoot));
  EXPECT_THAT(holdersOf(pendingKey), IsEmpty());
}

TEST_P(Items, AChainListsItsIssuersAsTheyAreStored) {
  // The chain runs from "end" through "lower" and "upper" to the root.
  const TestCert upper = root.issue(caSpec("Upper")), lower = upper.issue(caSpec("Lower"));
  ASSERT_OK(insertKey(db, "upper", upper));
  ASSERT_OK(storeCa(db, "lower", lower));
  ASSERT_OK(storeCa(db, "end", lower.issue(leafSpec("End"))));
  ASSERT_OK(JEXKM_SetTrustStatus(db, "lower", 0));

  JEXKM_KeyItemList* list = nullptr;
  ASSERT_OK(JEXKM_GetKeyItemListByLabel(db, "end", &list));
  // The certificate asked for comes first and its issuers follow in the order of storing, not of
  // climbing: the root from SetUp, then "upper", then "lower". Lost trust does not take an issuer
  // off the list.
  EXPECT_THAT(describe(list), ElementsAre("end", kRoot, "upper+key", "lower untrusted"));
  ASSERT_OK(JEXKM_GetKeyItemListByLabel(db, kRoot, &list));
  EXPECT_THAT(describe(list), ElementsAre(kRoot));

  ASSERT_OK(JEXKM_DeleteKey(db, "upper"));
  EXPECT_CODE(JEXKM_GetKeyItemListByLabel(db, "end", &list), JEXKM_ERR_INVALID_CERT_CHAIN);
  // `list` still held the pointer that describe had released, so the failing call itself must have
  // cleared it.
  EXPECT_EQ(list, nullptr);
}

TEST_P(Items, AChainListsNoForgeryThatHasAnIssuersSerialNumber) {
  const TestCert issuer = root.issue(caSpec("Issuer"));
  // Has the name and serial number of the real issuer but another signer. It is stored first, so a
  // search by those two alone would come upon it before the real one.
  ASSERT_OK(storeCa(db, "forged", root.impostor().issue(caSpec("Issuer").withSerial(issuer.serial))));
  ASSERT_OK(storeCa(db, "issuer", issuer));
  ASSERT_OK(storeCa(db, "end", issuer.issue(leafSpec("End"))));

  JEXKM_KeyItemList* list = nullptr;
  ASSERT_OK(JEXKM_GetKeyItemListByLabel(db, "end", &list));
  EXPECT_THAT(describe(list), ElementsAre("end", kRoot, "issuer"));
}

TEST_P(Items, ARefusedInsertChangesNothing) {
  const TestCert fresh = root.issue(leafSpec("Fresh"));
  const JEXBuffer key = encryptedKeyOf(fresh.key);
  // Each case spoils one argument and keeps the others valid, so the code must answer to that one.
  // The first, for example, pairs a sound certificate with the sound key of another.
  const struct {
    const char* what;
    const char* label;
    JEXBuffer certificate, key;
    int code;
  } cases[] = {
      {"another's key", "new", fresh.der, encryptedKeyOf(leaf.key), JEXKM_ERR_VALIDATION_KEY_PAIR},
      {"another password", "new", fresh.der, encryptedKeyOf(fresh.key, "other"),
       JEXKM_ERR_DATABASE_INVALID_PASSWORD},
      {"no key structure", "new", fresh.der, fresh.der, JEXKM_ERR_ASN},
      {"forged certificate", "new", withBrokenSignature(fresh.der), key, JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"label that is not UTF-8", "\xFF", fresh.der, key, JEXKM_ERR_PARAMETER},
      {"empty label", "", fresh.der, key, JEXKM_ERR_NULL_PARAMETER},
  };
  for (const auto& [what, label, certificate, epki, code] : cases) {
    EXPECT_CODE(
        JEXKM_InsertKey(db, label, certificate.size(), certificate.data(), epki.size(), epki.data(), 1, 1),
        code)
        << what;
    expectUnchanged(what);
  }
  // A length without data is refused as a null parameter.
  EXPECT_CODE(JEXKM_InsertKey(db, "new", fresh.der.size(), fresh.der.data(), 1, nullptr, 1, 1),
              JEXKM_ERR_NULL_PARAMETER);

  const JEXBuffer request = requestFor(TestKey::ec());
  // The key belongs to `fresh`, while the request was made for a new key.
  EXPECT_CODE(JEXKM_InsertReqKey(db, "new", request.size(), request.data(), key.size(), key.data()),
              JEXKM_ERR_VALIDATION_KEY_PAIR);
  // The checks in the loop used the handle that had refused; this one looks for anything written
  // halfway.
  reopen();
  expectUnchanged("on disk");
}

TEST_P(Items, ALabelMustBeFreeInTheDatabaseThatTakesTheItem) {
  // A new item goes into the primary. Directly that is the database whose request has the label,
  // so the insert is refused. Over a secondary the primary is empty, so the insert succeeds and
  // moves the default. Requests and keys share their labels within a database.
  EXPECT_CODE(insertKey(db, kPending, root.issue(leafSpec("Fresh")), true),
              throughSecondary() ? JEXKM_OK : JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_EQ(defaultLabelOf(db), throughSecondary() ? kPending : kKey);
}

TEST_P(Items, RecordsGoBackInAsTheyCameOut) {
  // Both records are fetched before the deletions, since they are what is put back at the end.
  const auto key = keyItemOf(db, kKey);
  JEXKM_ReqKeyItem* found = nullptr;
  ASSERT_OK(JEXKM_GetReqKeyItemByLabel(db, kPending, &found));
  const RecordPtr<JEXKM_ReqKeyItem> request(found);
  EXPECT_EQ(publicKeyOf(request->epki), pendingKey.subjectPublicKeyInfo());
  writeBytes("request.der", {request->certReq->der, request->certReq->derLen});
  EXPECT_THAT(openssl("req -inform DER -in request.der -verify -noout"), testing::HasSubstr("verify OK"));

  // Each call deletes its own kind only, so a label of the other kind counts as not found.
  EXPECT_CODE(JEXKM_DeleteKey(db, kPending), JEXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_CODE(JEXKM_DeleteRequestKeyPair(db, kKey), JEXKM_ERR_KEY_GET_BY_LABEL);
  ASSERT_OK(JEXKM_DeleteKey(db, kKey));
  ASSERT_OK(JEXKM_DeleteRequestKeyPair(db, kPending));
  reopen();
  EXPECT_THAT(labelsOf(db), ElementsAre(kRoot));
  EXPECT_THAT(requestLabelsOf(db), IsEmpty());

  // A copy of the struct alone: its pointers still belong to `key`, so it must neither outlive
  // `key` nor be released.
  JEXKM_KeyItem incomplete = *key;
  incomplete.epki = nullptr;
  EXPECT_CODE(JEXKM_InsertKeyItem(db, &incomplete), JEXKM_ERR_NULL_PARAMETER);
  // The key is still missing, yet the answer changes to the one about the certificate, so that is
  // checked first.
  incomplete.hasCertificate = 0;
  EXPECT_CODE(JEXKM_InsertKeyItem(db, &incomplete), JEXKM_ERR_KEYREC_CERTIFICATE_NULL);
  ASSERT_OK(JEXKM_InsertKeyItem(db, key.get()));
  ASSERT_OK(JEXKM_InsertReqKeyItem(db, request.get()));
  // The default label is back as well, so the record carries that flag.
  expectUnchanged("inserted again");
}

TEST_P(Items, LabelTrustAndDefaultChangeApart) {
  ASSERT_OK(insertKey(db, "second", root.issue(leafSpec("Second")), true));
  // There is one default at a time: inserting another takes the flag away from the previous item.
  EXPECT_FALSE(keyItemOf(db, kKey)->isDefault);
  EXPECT_CODE(JEXKM_SetDefaultKeyByLabel(db, kPending), JEXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(defaultLabelOf(db), "second");
  ASSERT_OK(JEXKM_SetDefaultKeyByLabel(db, kKey));

  // No item "none" exists either, so the new label is checked before the old one is looked up. It
  // is taken by a request, which is enough to refuse it.
  EXPECT_CODE(JEXKM_SetKeyLabel(db, "none", kPending), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_CODE(JEXKM_SetKeyLabel(db, "none", "free"), JEXKM_ERR_KEY_GET_BY_LABEL);
  ASSERT_OK(JEXKM_SetKeyLabel(db, kKey, "clé"));
  // The same call renames a request.
  ASSERT_OK(JEXKM_SetKeyLabel(db, kPending, "demandé"));
  ASSERT_OK(JEXKM_SetTrustStatus(db, "clé", 2));
  reopen();

  // Starts as true, so the call has to clear it.
  bool trusted = true;
  EXPECT_OK(JEXKM_IsTrusted(db, "clé", &trusted));
  EXPECT_FALSE(trusted);
  // The default follows the item to its new label.
  EXPECT_EQ(defaultLabelOf(db), "clé");
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "clé")->epki), leaf.key.subjectPublicKeyInfo());
  EXPECT_THAT(requestLabelsOf(db), ElementsAre("demandé"));

  // A null label leaves the database without a default.
  ASSERT_OK(JEXKM_SetDefaultKeyByLabel(db, nullptr));
  EXPECT_EQ(defaultLabelOf(db), "");
}

TEST_P(Items, ACaIsTrustedOnlyIfItValidatesAndCountsUntilItIsDeleted) {
  const TestCert other = TestCert::selfSigned(caSpec("Other"));
  // The issuer is not stored yet. The certificate is accepted all the same, only without trust.
  ASSERT_OK(storeCa(db, "early", other.issue(caSpec("Early"))));
  EXPECT_FALSE(keyItemOf(db, "early")->isTrusted);
  ASSERT_OK(storeCa(db, "other", other));
  EXPECT_TRUE(keyItemOf(db, "other")->isTrusted);
  // Validation looks for the issuer anew each time, so it succeeds once "other" is stored and
  // fails again when that is deleted below.
  EXPECT_OK(validate("early"));

  // The label is free, but the same certificate is already there under another one.
  EXPECT_CODE(storeCa(db, "again", other), JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE);
  // Refused on both routes, unlike the insert in ALabelMustBeFreeInTheDatabaseThatTakesTheItem.
  EXPECT_CODE(storeCa(db, kPending, answer), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  // The label is taken here too, so the error about the encoding comes ahead of the one about the
  // label.
  EXPECT_CODE(storeCa(db, kPending, root.issue(caSpec("Odd").withKey(TestKey::ecWithExplicitCurve()))),
              JEXKM_ERR_ASN);

  ASSERT_OK(JEXKM_DeleteKey(db, "other"));
  EXPECT_CODE(validate("early"), JEXKM_ERR_INVALID_CERT_CHAIN);
}

TEST_P(Items, ReceivingCompletesTheRequestAndAbsorbsACopy) {
  EXPECT_CODE(receive(root.issue(leafSpec("Stranger")), true), JEXKM_ERR_REQKEY_FOR_CERT_NULL);
  expectUnchanged("no such request");

  const TestCert fromUnknownCa =
      TestCert::selfSigned(caSpec("Unknown")).issue(leafSpec("Answer").withKey(pendingKey));
  // Stored without a key and under another label before it is received. Receiving moves the
  // certificate to the label of the request, and "copy" is gone from the list.
  ASSERT_OK(storeCa(db, "copy", fromUnknownCa));
  ASSERT_OK(receive(fromUnknownCa, true));
  reopen();
  EXPECT_THAT(labelsOf(db), testing::UnorderedElementsAre(kRoot, kKey, kPending));
  EXPECT_THAT(requestLabelsOf(db), IsEmpty());
  EXPECT_EQ(defaultLabelOf(db), kPending);
  // Trusted although its issuer is unknown, in contrast to "early" in the test of CAs above.
  EXPECT_TRUE(keyItemOf(db, kPending)->isTrusted);
  EXPECT_EQ(publicKeyOf(keyItemOf(db, kPending)->epki), pendingKey.subjectPublicKeyInfo());
}

/// Issued by openssl for the key of `certificate`, put through `openssl ec` with these options.
JEXBuffer withKeyConverted(const TestCert& issuer, const TestCert& certificate, const std::string& options) {
  // Works through files in the current directory: openssl takes the public key out of the
  // certificate, `openssl ec` encodes it anew, and the issuer signs a new certificate around it.
  // The signature is therefore valid, unlike that of withoutKeyParameters.
  writeBytes("issuer.der", issuer.der);
  writeBytes("issuer.key.der", issuer.key.privateKeyInfo());
  writeBytes("answer.der", certificate.der);
  runCommand("openssl x509 -inform DER -in answer.der -noout -pubkey | openssl ec -pubin " + options +
             " -out converted.pub");
  // With -force_pubkey the certificate gets the given public key without needing its private key.
  openssl(
      "x509 -new -subj /CN=Answer -force_pubkey converted.pub -CA issuer.der -CAform DER -CAkey "
      "issuer.key.der -CAkeyform DER -days 30 -outform DER -out converted.der");
  return readBytes("converted.der");
}

/// The certificate with the NULL parameters of its rsaEncryption key left out, and so its signature broken.
JEXBuffer withoutKeyParameters(const TestCert& certificate) {
  const JEXBuffer spki = certificate.key.subjectPublicKeyInfo();
  JEXBuffer der = certificate.der;
  const auto at = std::ranges::search(der, spki).begin();
  // SEQUENCE { SEQUENCE { OID, NULL } ...}, each with a length in two bytes.
  const size_t sequences[] = {0, 4, static_cast<size_t>(at - der.begin())};
  for (const size_t offset : sequences) {
    EXPECT_EQ(der[offset + 1], 0x82);
    // Length bytes 0x01 0x22, for example, mean 290; less two that is 288, written back as 0x01
    // 0x20. The changes are made in place, so `at` stays valid.
    const unsigned length = der[offset + 2] * 256U + der[offset + 3] - 2;
    der[offset + 2] = length / 256;
    der[offset + 3] = length % 256;
  }
  // Past the four header bytes of the key lies the algorithm identifier. Its content of 0x0d, or
  // 13, bytes is the OID with 11 and the NULL with 2, which leaves 0x0b.
  const auto identifier = at + 4;
  EXPECT_EQ(identifier[1], 0x0d);
  identifier[1] = 0x0b;
  // Two bytes of header and 11 of OID lead to the NULL, which the copy below leaves out.
  const auto null = identifier + 2 + 11;
  EXPECT_TRUE(null[0] == 0x05 && null[1] == 0x00);
  JEXBuffer shorter(ByteView(der.begin(), null));
  shorter.append(ByteView(null + 2, der.end()));
  return shorter;
}

// Failure messages show these as numbers: 0 is the compressed point, 1 the explicit curve, 2 the
// RSA key.
enum class KeyEncoding { CompressedPoint, ExplicitCurve, RsaWithoutNull };
constexpr KeyEncoding kOtherEncodings[] = {KeyEncoding::CompressedPoint, KeyEncoding::ExplicitCurve,
                                           KeyEncoding::RsaWithoutNull};

/// A fresh key, and a certificate of `issuer` for it that encodes the key otherwise than the key does.
std::pair<TestKey, JEXBuffer> encodedOtherwise(const TestCert& issuer, KeyEncoding encoding) {
  if (encoding == KeyEncoding::RsaWithoutNull) {
    const TestKey key = TestKey::rsa();
    return {key, withoutKeyParameters(issuer.issue(leafSpec("Answer").withKey(key)))};
  }
  const TestKey key = TestKey::ec();
  const TestCert named = issuer.issue(leafSpec("Answer").withKey(key));
  return {key, withKeyConverted(issuer, named,
                                encoding == KeyEncoding::CompressedPoint ? "-conv_form compressed"
                                                                         : "-param_enc explicit")};
}

/// A certificate whose curve is spelt out is kept, but makes no record.
void expectKeyCertificate(JEXKM_DB_HANDLE db, const char* label, const TestKey& key, ByteView der,
                          KeyEncoding encoding) {
  if (encoding == KeyEncoding::ExplicitCurve) {
    // The key is still reported as present, while building a record fails on the curve. The
    // certificate cannot be compared here, because it would be read from that record.
    bool present = false;
    EXPECT_OK(JEXKM_IsPrivateKeyPresent(db, label, &present));
    EXPECT_TRUE(present);
    JEXKM_KeyItem* item = nullptr;
    EXPECT_CODE(JEXKM_GetKeyItemByLabel(db, label, &item), JEXKM_ERR_ASN);
    return;
  }
  // The stored key keeps its own encoding and the certificate the one in which it arrived.
  EXPECT_EQ(publicKeyOf(keyItemOf(db, label)->epki), key.subjectPublicKeyInfo());
  EXPECT_EQ(certificateOf(db, label), JEXBuffer(der));
}

TEST_P(Items, ARequestIsFoundByItsPublicKeyHoweverTheCertificateEncodesIt) {
  // Two ways for a certificate to reach its request: handed over as DER, or imported from a PEM
  // file.
  const std::pair<const char*, std::function<int(ByteView)>> routes[] = {
      {"receive", [&](ByteView der) { return JEXKM_ReceiveCert(db, der.data(), lengthOf(der), 0); }},
      {"import", [&](ByteView der) {
         writeBytes("answer.der", der);
         openssl("x509 -inform DER -in answer.der -out answer.pem");
         return JEXKM_ImportKeysFromPFXFile(db, "answer.pem", nullptr);
       }}};
  for (const auto& [how, deliver] : routes) {
    for (const KeyEncoding encoding : kOtherEncodings) {
      // Which receiving refuses.
      if (how == std::string_view("receive") && encoding == KeyEncoding::ExplicitCurve) continue;
      const auto [key, der] = encodedOtherwise(root, encoding);
      const std::string what = how + (" " + std::to_string(static_cast<int>(encoding)));
      // If the certificate contained the key's own encoding, a plain comparison of bytes would
      // find the request and the test would show nothing.
      ASSERT_TRUE(std::ranges::search(der, key.subjectPublicKeyInfo()).empty());
      ASSERT_OK(insertRequest(db, "pending", key));
      EXPECT_OK(deliver(der)) << what;
      reopen();
      EXPECT_THAT(requestLabelsOf(db), ElementsAre(kPending)) << what;
      EXPECT_THAT(labelsOf(db), testing::Contains("pending")) << what;
      expectKeyCertificate(db, "pending", key, der, encoding);
      if (encoding == KeyEncoding::ExplicitCurve) {
        // A certificate that names the curve takes its place.
        const JEXBuffer named = root.issue(leafSpec("Answer").withKey(key)).der;
        EXPECT_OK(JEXKM_RenewCert(db, named.data(), lengthOf(named))) << what;
        // The certificate names its curve; CompressedPoint merely picks the branch that expects a
        // record.
        expectKeyCertificate(db, "pending", key, named, KeyEncoding::CompressedPoint);
      }
      // Frees the label for the next round.
      ASSERT_OK(JEXKM_DeleteKey(db, "pending"));
    }
  }

  // The other point with the same x.
  auto [key, der] = encodedOtherwise(root, KeyEncoding::CompressedPoint);
  const JEXBuffer point = key.subjectPublicKeyInfo();
  // The encoded EC key ends with x and y, 32 bytes each, so x starts 64 bytes before the end. In a
  // compressed point the byte before x is 2 or 3 for the parity of y, and flipping its lowest bit
  // selects the other y.
  const auto x = std::ranges::search(der, ByteView(point.end() - 64, 32)).begin();
  ASSERT_NE(x, der.end());
  x[-1] ^= 1;
  ASSERT_OK(insertRequest(db, "pending", key));
  // x still matches, so a comparison that ignored the parity would complete the request with a
  // certificate for another key.
  EXPECT_CODE(JEXKM_ReceiveCert(db, der.data(), lengthOf(der), 0), JEXKM_ERR_REQKEY_FOR_CERT_NULL);
}

TEST_P(Items, ChangesThatCannotBeWrittenLeaveAllAsItWas) {
  const TestCert fresh = root.issue(leafSpec("Fresh"));
  const JEXBuffer key = encryptedKeyOf(fresh.key);
  // Three writes by different calls, run in this order, which the list of codes for the read-only
  // case relies on.
  const auto change = [&] {
    return std::vector{
        receive(answer, true), JEXKM_SetDefaultKeyByLabel(db, kRoot),
        JEXKM_InsertKey(db, "new", fresh.der.size(), fresh.der.data(), key.size(), key.data(), 1, 1)};
  };
  {
    // The limit ends with this block, before the database is read and opened again.
    const FileSizeLimit fullDisk(100);
    EXPECT_THAT(change(), testing::Each(JEXKM_ERR_DATABASE_WRITE));
  }
  expectUnchanged("full disk");
  reopen("ro");
  // A read-only database is reported differently by receiving than by the other two.
  EXPECT_THAT(change(), ElementsAre(JEXKM_ERR_DB_TABLE_CORRUPTED, JEXKM_ERR_DATABASE, JEXKM_ERR_DATABASE));
  expectUnchanged("read-only");
}

TEST_P(Items, AKillWhileReceivingNeverLosesTheKey) {
  // Closed so that the files are copied at rest.
  JEXKM_CloseKeyDb(db);
  // The pattern needs a dot in the name, so neither this copy nor the rm below touches the
  // directory "before".
  runCommand("mkdir before && cp -p *.* before");
  // Ever later, until a receive has got through.
  for (auto delay = std::chrono::microseconds(50);; delay += delay / 2) {
    runCommand("rm *.* && cp -p before/* .");
    const pid_t child = fork();
    if (child == 0) {
      reopen();
      // The child stops itself once the database is open, so the delay covers the receive and not
      // the opening.
      raise(SIGSTOP);
      // _exit ends the child without running the exit handlers that it inherited from the test
      // process.
      _exit(receive(answer, true));
    }
    // WUNTRACED makes this return when the child stops, not just when it ends.
    waitpid(child, nullptr, WUNTRACED);
    kill(child, SIGCONT);
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    reopen();
    // The request is gone, so the receive took effect. Otherwise everything must be as before:
    // there is no state between the two.
    if (requestLabelsOf(db).empty()) break;
    expectUnchanged("killed");
    ASSERT_LT(delay, std::chrono::seconds(10));
    JEXKM_CloseKeyDb(db);
  }
  EXPECT_EQ(defaultLabelOf(db), kPending);
  EXPECT_EQ(publicKeyOf(keyItemOf(db, kPending)->epki), pendingKey.subjectPublicKeyInfo());
}

TEST_P(Items, RenewingKeepsKeyLabelAndFlags) {
  const auto forLeaf = [&](int from, int until) {
    return root.issue(leafSpec("Leaf").withKey(leaf.key).withDays(from, until)).der;
  };
  const JEXBuffer renewal = forLeaf(0, 700);
  // Apart from the first, each candidate fails on one point: it is the stored certificate itself,
  // starts earlier, ends sooner, or holds a key that no item has.
  const std::pair<JEXBuffer, bool> cases[] = {{renewal, true},
                                              {leaf.der, false},
                                              {forLeaf(-5, 700), false},
                                              {forLeaf(0, 100), false},
                                              {answer.der, false}};
  for (const auto& [der, expected] : cases) {
    // Set to the wrong answer first, so the call must write the right one.
    bool isRenewal = !expected;
    EXPECT_OK(JEXKM_CheckCertAsRenewal(db, der.data(), der.size(), &isRenewal));
    EXPECT_EQ(isRenewal, expected);
  }

  // The key of `answer` belongs to a request, and requests cannot be renewed.
  EXPECT_CODE(JEXKM_RenewCert(db, answer.der.data(), answer.der.size()), JEXKM_ERR_KEY_GET_BY_LABEL);
  ASSERT_OK(JEXKM_RenewCert(db, renewal.data(), renewal.size()));
  reopen();
  expectUnchanged("renewed");
  EXPECT_EQ(certificateOf(db, kKey), renewal);
  EXPECT_OK(validate(kKey));
}

// That a certificate is no renewal is an answer and not an error: the call gives OK with false.
bool checkAsRenewal(JEXKM_DB_HANDLE db, ByteView der) {
  bool isRenewal = false;
  EXPECT_OK(JEXKM_CheckCertAsRenewal(db, der.data(), lengthOf(der), &isRenewal));
  return isRenewal;
}

TEST_P(Items, ARenewalFindsTheKeyHoweverEitherCertificateEncodesIt) {
  // The explicit curve is missing here because renewing refuses it.
  for (const KeyEncoding encoding : {KeyEncoding::CompressedPoint, KeyEncoding::RsaWithoutNull}) {
    const auto [key, renewal] = encodedOtherwise(root, encoding);
    const std::string what = "encoding " + std::to_string(static_cast<int>(encoding));
    // The renewal is valid for 30 days from now.
    const TestCert first = root.issue(leafSpec("Renewed").withKey(key).withDays(-1, 20));
    ASSERT_OK(insertKey(db, "renewed", first));
    EXPECT_TRUE(checkAsRenewal(db, renewal)) << what;
    EXPECT_OK(JEXKM_RenewCert(db, renewal.data(), lengthOf(renewal))) << what;
    reopen();
    EXPECT_FALSE(checkAsRenewal(db, renewal)) << what << ": the one that it holds";
    expectKeyCertificate(db, "renewed", key, renewal, encoding);

    // And back, by the key of the certificate that it holds now.
    EXPECT_OK(JEXKM_RenewCert(db, first.der.data(), lengthOf(first.der))) << what;
    EXPECT_EQ(certificateOf(db, "renewed"), first.der) << what;
    EXPECT_TRUE(checkAsRenewal(db, renewal)) << what;
    ASSERT_OK(JEXKM_DeleteKey(db, "renewed"));
    EXPECT_FALSE(checkAsRenewal(db, renewal)) << what;
    EXPECT_CODE(JEXKM_RenewCert(db, renewal.data(), lengthOf(renewal)), JEXKM_ERR_KEY_GET_BY_LABEL) << what;
  }
}

/// The compressed point of `key` in `der` turned into the other point with the same x.
JEXBuffer withOtherParity(JEXBuffer der, const TestKey& key) {
  const JEXBuffer point = key.subjectPublicKeyInfo();
  const auto x = std::ranges::search(der, ByteView(point.end() - 64, 32)).begin();
  EXPECT_NE(x, der.end());
  // ASSERT_ macros need a function that returns void, so this condition has to prevent the write
  // when x was not found.
  if (x != der.end()) x[-1] ^= 1;
  return der;
}

/// `der` with the first `from` in it changed to `to`, which is as long.
JEXBuffer withBytesChanged(JEXBuffer der, ByteView from, ByteView to) {
  const auto at = std::ranges::search(der, from).begin();
  EXPECT_NE(at, der.end());
  if (at != der.end()) std::ranges::copy(to, at);
  return der;
}

TEST_P(Items, AnotherPointWithTheSameXIsNoMatch) {
  const auto [key, compressed] = encodedOtherwise(root, KeyEncoding::CompressedPoint);
  const JEXBuffer der = withOtherParity(compressed, key);
  // The key is held both by a request and by an item with a certificate, so each of the calls
  // below has something that it could wrongly match.
  ASSERT_OK(insertRequest(db, "pending", key));
  ASSERT_OK(insertKey(db, "held", root.issue(leafSpec("Held").withKey(key).withDays(-1, 20))));
  EXPECT_CODE(JEXKM_ReceiveCert(db, der.data(), lengthOf(der), 0), JEXKM_ERR_REQKEY_FOR_CERT_NULL);
  EXPECT_CODE(JEXKM_RenewCert(db, der.data(), lengthOf(der)), JEXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_FALSE(checkAsRenewal(db, der));
  EXPECT_THAT(requestLabelsOf(db), testing::UnorderedElementsAre(kPending, "pending"));
}

/// Such a certificate gives no record, so it must not take the place of a request or of a certificate that
/// does, whosever key it holds.
TEST_P(Items, ACertificateThatSpellsItsCurveOutIsRefusedAndChangesNothing) {
  // The order of P-256, with its last byte changed.
  const JEXBuffer order = JEXUtility::hexStringToBinary("bce6faada7179e84f3b9cac2fc632551");
  JEXBuffer otherOrder = order;
  otherOrder[otherOrder.size() - 1] ^= 1;
  const JEXBuffer forRequest = withKeyConverted(root, answer, "-param_enc explicit");
  const JEXBuffer forKey = withKeyConverted(root, leaf, "-param_enc explicit");
  // Whether the key fits the request, a stored item or nothing, the answer is the same, so the
  // encoding is judged before a match is sought.
  const struct {
    const char* what;
    JEXBuffer der;
  } cases[] = {
      {"for the request", forRequest},
      {"for the stored key", forKey},
      {"for another key", withKeyConverted(root, root.issue(leafSpec("Other")), "-param_enc explicit")},
      {"on another curve", withBytesChanged(forRequest, order, otherOrder)},
  };
  for (const auto& [what, der] : cases) {
    EXPECT_CODE(JEXKM_ReceiveCert(db, der.data(), lengthOf(der), 1), JEXKM_ERR_ASN) << what;
    EXPECT_CODE(JEXKM_RenewCert(db, der.data(), lengthOf(der)), JEXKM_ERR_ASN) << what;
    // Starts as true: even the failing call must set it to false.
    bool isRenewal = true;
    EXPECT_CODE(JEXKM_CheckCertAsRenewal(db, der.data(), lengthOf(der), &isRenewal), JEXKM_ERR_ASN) << what;
    EXPECT_FALSE(isRenewal) << what;
  }
  reopen();
  expectUnchanged("refused");
  EXPECT_EQ(certificateOf(db, kKey), leaf.der);
  EXPECT_OK(validate(kKey));
  // The request is still there, and a certificate that names its curve completes it.
  EXPECT_OK(receive(answer, false));
}

TEST_P(Items, ARenewalRefusedToOneOfTwoItemsWithTheKeyAnswersDatabase) {
  // On the secondary route this goes to the primary, while kKey stays in the secondary, so the two
  // items lie in different databases.
  ASSERT_OK(insertKey(db, "twin", root.issue(leafSpec("Twin").withKey(leaf.key))));
  const JEXBuffer renewal = root.issue(leafSpec("Leaf").withKey(leaf.key).withDays(0, 700)).der;
  // A database holds a certificate once, so of two items in one the second keeps its own.
  const bool apart = throughSecondary();
  // In one database kKey takes the renewal and "twin" cannot, so the call reports an error
  // although the first change stays. In two databases each item takes it and the answer is OK.
  EXPECT_CODE(JEXKM_RenewCert(db, renewal.data(), lengthOf(renewal)), apart ? JEXKM_OK : JEXKM_ERR_DATABASE);
  reopen();
  EXPECT_EQ(certificateOf(db, kKey), renewal);
  EXPECT_EQ(certificateOf(db, "twin") == renewal, apart);
}

TEST_P(Items, AttributesOfAKeyEndWithTheKeyInTheClear) {
  JEXKM_ItemAttribute *ofCertificate = nullptr, *ofKey = nullptr;
  uint32_t certificateCount = 0, keyCount = 0;
  // The root is stored without a private key, so there is no key item to describe.
  EXPECT_CODE(JEXKM_ExtractKeyItemAttributes(db, kRoot, &ofKey, &keyCount), JEXKM_ERR_KEY_GET_BY_LABEL);
  ASSERT_OK(JEXKM_ExtractCertItemAttributes(db, kKey, &ofCertificate, &certificateCount));
  ASSERT_OK(JEXKM_ExtractKeyItemAttributes(db, kKey, &ofKey, &keyCount));
  // The key adds two attributes after those of its certificate, which is why they are read from
  // the end.
  ASSERT_EQ(keyCount, certificateCount + 2);

  const JEXKM_ItemAttribute &info = ofKey[keyCount - 2], &octets = ofKey[keyCount - 1];
  EXPECT_EQ(std::pair(info.id, octets.id), std::pair(1003, 1002));
  EXPECT_EQ(JEXBuffer(ByteView(info.data, info.length)), leaf.key.privateKeyInfo());
  // The last attribute repeats the tail of the one before it.
  EXPECT_TRUE(asText({info.data, info.length}).ends_with(asText({octets.data, octets.length})));
  JEXKM_FreeItemAttributes(ofCertificate, certificateCount);
  JEXKM_FreeItemAttributes(ofKey, keyCount);
}

}  // namespace
}  // namespace jex::test
