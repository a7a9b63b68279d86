// The key derivations that a PKCS#12 file from elsewhere may ask for. What costs too much is refused before
// anything is derived, so the keys and safes of those cases need no ciphertext that opens. The files that
// open are made by libcrypto or the openssl tool, and their derivations are counted.
#include <openssl/pkcs12.h>

#include "asn1/writer.h"
#include "jexlyr/crypto/libcrypto.h"
#include "jexlyr/crypto/pbe.h"
#include "jexlyr/store/pkcs12/container.h"
#include "support/derivation_meter.h"
#include "support/items.h"

namespace jex::test {
namespace {

using namespace JEXASNOID;
using pkcs12::Bag;
using testing::IsEmpty;

// Literal counts below rely on where this bound lies: 9,500,000 must still be accepted and
// 12,000,000 refused, so a change to kMaxIterations can turn those cases round.
constexpr int64_t kBound = kMaxIterations;
constexpr Oid kHmacWithSha512{1, 2, 840, 113549, 2, 11};
constexpr Oid kScrypt{1, 3, 6, 1, 4, 1, 11591, 4, 11};

// Writes an AlgorithmIdentifier: a SEQUENCE of the OID and of a parameter SEQUENCE, whose content
// addParameters supplies. Since the result is complete DER, it can be embedded as it stands in
// another one, as pbes2 does with a derivation.
template <class Fill>
JEXBuffer algorithm(const Oid& oid, Fill addParameters) {
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_oid(oid);
    writer.nest(AsnTag::Sequence, [&] { addParameters(writer); });
  });
  return der;
}

/// The parameters of PBES1, of PKCS#12's schemes, of PBKDF2 and of scrypt begin alike.
JEXBuffer withCounts(const Oid& oid, std::initializer_list<int64_t> counts, const Oid* prf = nullptr) {
  return algorithm(oid, [&](DerWriter& writer) {
    writer.add(AsnTag::OctetString, asBytes("saltsalt"));
    for (const int64_t count : counts) writer.add_integer(count);
    if (prf) {
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_oid(*prf);
        writer.add_null();
      });
    }
  });
}

// AES-256 needs a key of 32 bytes, which fixes how many blocks PBKDF2 has to compute: one with
// HMAC-SHA256 (32 bytes), two with HMAC-SHA1 (20 bytes each).
JEXBuffer pbes2(ByteView derivation) {
  return algorithm(VALUE_PBES2, [&](DerWriter& writer) {
    writer.add_encoded(derivation);
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(VALUE_AES256_CBC);
      writer.add(AsnTag::OctetString, JEXBuffer(16));
    });
  });
}

const JEXBuffer kJunk(32);

/// An EncryptedPrivateKeyInfo.
JEXBuffer encryptedKey(ByteView scheme, ByteView ciphertext = kJunk) {
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_encoded(scheme);
    writer.add(AsnTag::OctetString, ciphertext);
  });
  return der;
}

JEXBuffer encryptedSafe(const EncryptedData& data) {
  JEXBuffer der;
  DerWriter writer(der);
  pkcs12::writeEncryptedData(writer, data);
  return der;
}

// Every bag made here carries the same localKeyId, the attribute by which PKCS#12 ties a key to
// its certificate, so a key bag and a certificate bag in one image belong together.
Bag bagOf(Bag::Type type, ByteView value) {
  Bag bag{type, JEXBuffer(value)};
  bag.attributes.setLocalKeyId("1");
  return bag;
}

pkcs12::Protection protectionOf(uint64_t iterations) {
  return pkcs12::Protection::ofPassword(asBytes(kPassword), iterations);
}

/// Under kPassword, with a MAC that fits: the bags, and then these safes as they are.
JEXBuffer imageOf(std::vector<Bag> bags, std::vector<JEXBuffer> safes = {},
                  const pkcs12::Protection& protection = protectionOf(pkcs12::kNormalIterations)) {
  return pkcs12::encode({std::move(bags), std::move(safes), protection.forWriting(protection.vault)});
}

// Frees the elements together with the stack, so a bag pushed onto an owned stack must have no
// other owner.
void freeBags(STACK_OF(PKCS12_SAFEBAG) * bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
void freeSafes(STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
using Bags = Owned<STACK_OF(PKCS12_SAFEBAG), freeBags>;

// libcrypto reports failure as 0 or a negative number and success as a positive one, which for a
// push is the new size of the stack. Throwing ends the test before a half-built file can be used
// as input.
void succeeds(int result) {
  if (result <= 0) throw std::runtime_error("libcrypto failed");
}

template <class T>
T* must(T* made) {
  succeeds(made != nullptr);
  return made;
}

JEXBuffer derOf(PKCS12* file) {
  uint8_t* bytes = nullptr;
  // Given a null pointer, i2d_PKCS12 allocates the buffer itself. If it fails, the pointer stays
  // null and must() throws before a view is built from the size; otherwise the bytes are copied
  // and the buffer goes back through OPENSSL_free.
  const int size = i2d_PKCS12(file, &bytes);
  JEXBuffer der(ByteView(must(bytes), static_cast<size_t>(size)));
  OPENSSL_free(bytes);
  return der;
}

/// As Java's keytool writes a keystore: each key in a shrouded bag of its own under PBES2
/// (PBKDF2-HMAC-SHA256, AES-256-CBC) with its own salt, the certificates in one safe under the same scheme,
/// every bag with a friendlyName and a localKeyId, and a SHA-256 MAC; all at 10,000 iterations.
JEXBuffer keytoolKeystore(size_t keys) {
  constexpr int kIterations = 10'000;
  const Bags keyBags(must(sk_PKCS12_SAFEBAG_new_null()));
  const Bags certificateBags(must(sk_PKCS12_SAFEBAG_new_null()));
  for (size_t i = 0; i < keys; ++i) {
    const std::string name = "entry " + std::to_string(i);
    const std::string keyId = "Time " + std::to_string(1'798'578'272'258 + i);
    const TestCert entry = TestCert::selfSigned(leafSpec(name));
    const uint8_t* der = entry.der.data();
    const Owned<X509, X509_free> certificate(
        must(d2i_X509(nullptr, &der, static_cast<long>(entry.der.size()))));
    // The add calls take the address of the stack pointer because they create a stack when it is
    // null. Here it is not, so the stack stays the one that keyBags owns; the bag returned belongs
    // to that stack and must not be freed separately.
    STACK_OF(PKCS12_SAFEBAG)* stack = keyBags.get();
    PKCS12_SAFEBAG* key = must(PKCS12_add_key_ex(&stack, entry.key.get(), 0, kIterations, NID_aes_256_cbc,
                                                 kPassword, nullptr, nullptr));
    stack = certificateBags.get();
    PKCS12_SAFEBAG* cert = must(PKCS12_add_cert(&stack, certificate.get()));
    for (PKCS12_SAFEBAG* bag : {key, cert}) {
      succeeds(PKCS12_add_friendlyname_utf8(bag, name.c_str(), -1));
      succeeds(PKCS12_add_localkeyid(bag, reinterpret_cast<uint8_t*>(const_cast<char*>(keyId.data())),
                                     static_cast<int>(keyId.size())));
    }
  }
  const Owned<STACK_OF(PKCS7), freeSafes> safes(must(sk_PKCS7_new_null()));
  // The keys are already encrypted one by one, so their safe is plain and costs no derivation; the
  // certificates share one encrypted safe and so one derivation.
  for (PKCS7* safe : {PKCS12_pack_p7data(keyBags.get()),
                      PKCS12_pack_p7encdata_ex(NID_aes_256_cbc, kPassword, -1, nullptr, 0, kIterations,
                                               certificateBags.get(), nullptr, nullptr)}) {
    succeeds(sk_PKCS7_push(safes.get(), must(safe)));
  }
  const Owned<PKCS12, PKCS12_free> file(must(PKCS12_add_safes(safes.get(), 0)));
  // The MAC covers the packed safes, so it has to be set after PKCS12_add_safes. A null salt makes
  // libcrypto pick a random one.
  succeeds(PKCS12_set_mac(file.get(), kPassword, -1, nullptr, 0, kIterations, EVP_sha256()));
  return derOf(file.get());
}

/// As `openssl pkcs12 -export -nomaciter -certpbe NONE` writes a file of one key.
JEXBuffer opensslFile(const TestCert& certificate, int keyIterations) {
  const uint8_t* der = certificate.der.data();
  const Owned<X509, X509_free> x509(must(d2i_X509(nullptr, &der, static_cast<long>(certificate.der.size()))));
  const Owned<PKCS12, PKCS12_free> file(
      must(PKCS12_create(kPassword, "key", certificate.key.get(), x509.get(), nullptr, NID_aes_256_cbc, -1,
                         keyIterations, 1, 0)));
  return derOf(file.get());
}

// A count of 0 covers the MAC too: the file is weighed by the parameters it states, before its
// password is tried. The image must therefore show its cost in the clear; keys inside an encrypted
// safe cannot be checked this way.
void expectRefusedBeforeDeriving(ByteView image, const char* what) {
  const DerivationMeter meter;
  JEXKM_DB_HANDLE handle = 0;
  EXPECT_CODE(JEXKM_OpenKeyDbData(image.data(), image.size(), kPassword, "ro", &handle),
              JEXKM_ERR_CRYPTO_ALGORITHM)
      << what;
  EXPECT_EQ(meter.read().count, 0) << what;
}

class Pkcs12Work : public WithLibrary {
 protected:
  Bag certificateBag() const { return bagOf(Bag::Type::Certificate, leaf.der); }
  static Bag keyBag(ByteView encrypted) { return bagOf(Bag::Type::ShroudedKey, encrypted); }

  const TestCert leaf = TestCert::selfSigned(leafSpec("Leaf"));
};

TEST_F(Pkcs12Work, NoKeyCostsMoreThanPbes2AtTheBoundWhateverItsScheme) {
  // What counts is the work, not the stated number. The PKCS#12 scheme needs 24 bytes of key and 8
  // of IV, made separately from 20-byte SHA-1 blocks: two and one, so three. HMAC-SHA1 takes two
  // blocks for AES-256. HMAC-SHA512 needs just one, but a dearer one. The scrypt counts look
  // small, yet N times r times p is 1024 * 8 * 1100 = 9,011,200.
  const struct {
    const char* what;
    JEXBuffer key;
    int code;
  } cases[] = {
      {"MD2 at the count of real files",
       encryptPrivateKey(Type::PBE_MD2_DES_CBC, leaf.key.privateKeyInfo(), asBytes(kPassword)), JEXKM_OK},
      {"MD2 at 1,000,000", encryptedKey(withCounts(VALUE_PBE_MD2_DES_CBC, {1'000'000})),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"three blocks of the PKCS#12 derivation at the bound",
       encryptedKey(withCounts(VALUE_PBE_SHA1_3DES_CBC, {kBound})), JEXKM_ERR_CRYPTO_ALGORITHM},
      {"two blocks of HMAC-SHA1 at the bound", encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {kBound}))),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"HMAC-SHA512 at the bound", encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {kBound}, &kHmacWithSha512))),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"scrypt within its counts", encryptedKey(pbes2(withCounts(kScrypt, {1024, 8, 1100}))),
       JEXKM_ERR_CRYPTO_ALGORITHM},
  };
  for (const auto& [what, key, code] : cases) {
    const JEXBuffer image = imageOf({certificateBag(), keyBag(key)});
    // A database for each case keeps the labels apart. The image also holds a readable
    // certificate, so the check for emptiness below shows that a refused import does not leave
    // even that behind.
    const JEXKM_DB_HANDLE db = createDatabase(std::string(what) + ".kdb");
    EXPECT_CODE(JEXKM_ImportKeysFromPFXData(db, image.data(), lengthOf(image), kPassword, nullptr), code)
        << what;
    if (code != JEXKM_OK) {
      EXPECT_THAT(labelsOf(db), IsEmpty()) << what;
    }
  }
}

TEST_F(Pkcs12Work, AFileCostsNoMoreThanOneDerivationAtTheBoundAndItsShareBySize) {
  const JEXBuffer atBound = encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {kBound}, &VALUE_HMACWithSHA256)));
  const auto copies = []<class T>(size_t count, const T& each) { return std::vector<T>(count, each); };
  const JEXBuffer safeAtBound =
      encryptedSafe({pbes2(withCounts(VALUE_PBKDF2, {kBound}, &VALUE_HMACWithSHA256)), kJunk});
  constexpr size_t kUsualKeySize = 144;  // Of the ciphertext of a P-256 key.
  // With a single iteration, opening the encrypted safe costs next to nothing, so the refusal must
  // come from the keys found inside. They are visible only after decryption, so this refusal
  // cannot precede every derivation.
  const PasswordKey cheap(asBytes(kPassword), 1);
  const PasswordKey ordinary(asBytes(kPassword), pkcs12::kNormalIterations);
  const auto strong = protectionOf(pkcs12::kStrongIterations);

  const struct {
    const char* what;
    JEXBuffer image;
    int code;
  } cases[] = {
      {"copies of a key at the bound", imageOf(copies(2, keyBag(atBound))), JEXKM_ERR_CRYPTO_ALGORITHM},
      {"ten copies of a key of the usual size at the bound",
       imageOf(copies(10, keyBag(encryptedKey(schemeOfKey(atBound), JEXBuffer(kUsualKeySize))))),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"safes at the bound beside the MAC", imageOf({certificateBag()}, copies(2, safeAtBound)),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"keys at the bound in an encrypted safe",
       imageOf({},
               {encryptedSafe(cheap.encryptData(pkcs12::encodeSafeContents(copies(2, keyBag(atBound)))))}),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"copies of a key at an ordinary count",
       imageOf(copies(20, keyBag(ordinary.encryptPrivateKey(leaf.key.privateKeyInfo())))), JEXKM_OK},
      {"a strong file of ours with many keys",
       imageOf(copies(16, keyBag(strong.vault->passwordKey().encryptPrivateKey(leaf.key.privateKeyInfo()))),
               {}, strong),
       JEXKM_OK},
  };
  for (const auto& [what, image, code] : cases) {
    JEXKM_DB_HANDLE handle = 0;
    EXPECT_CODE(JEXKM_OpenKeyDbData(image.data(), image.size(), kPassword, "ro", &handle), code) << what;
    if (handle != 0) {
      EXPECT_OK(JEXKM_CloseKeyDb(handle));
    }
  }
}

TEST_F(Pkcs12Work, AKeystoreOfAThousandKeysImportsWithOneDerivationForEachKey) {
  constexpr size_t kKeys = 1000;
  // With a salt of its own, each key needs its own derivation: 1000 keys at 10,000 iterations come
  // to 10,000,000, and the MAC and the safe of certificates make it 10,020,000.
  const JEXBuffer image = keytoolKeystore(kKeys);
  const JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
  // Started after the keystore and the database are made, so the derivations those took are not
  // counted.
  const DerivationMeter meter;
  EXPECT_OK(JEXKM_ImportKeysFromPFXData(db, image.data(), lengthOf(image), kPassword, nullptr));
  // And the MAC, the safe of the certificates, and the key under which the file holds its keys once read.
  EXPECT_LE(meter.read().count, kKeys + 3);
  EXPECT_EQ(labelsOf(db).size(), kKeys);
}

TEST_F(Pkcs12Work, AWholeImportAsksNoMoreThanItsFilesBudget) {
  // At 9,500,000 iterations the key takes up most of what the file may cost. Were the import to
  // derive it once for reading and again for storing, that would be 19,000,000.
  const JEXBuffer image = opensslFile(leaf, 9'500'000);
  const DerivationBudget budget(image.size());
  const JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
  const DerivationMeter meter;
  EXPECT_OK(JEXKM_ImportKeysFromPFXData(db, image.data(), lengthOf(image), kPassword, nullptr));
  // The meter counts iterations while the budget is kept in units of work, hence the factor.
  EXPECT_LE(meter.read().iterations * kWorkOfIteration, budget.limit());
  EXPECT_THAT(labelsOf(db), testing::ElementsAre("key"));
}

TEST_F(Pkcs12Work, AForeignKeyIsDerivedOnlyOnOpening) {
  openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.pem -subj "
      "/CN=Leaf -days 30");
  openssl("pkcs12 -export -in leaf.pem -inkey leaf.key -name leaf -iter 2000000 -out a.p12 -passout 'pass:" +
          std::string(kPassword) + "'");
  // Kept for comparison in each mode. "ro" has to come first, because the "rw" round ends by
  // writing to the file.
  const JEXBuffer written = readBytes("a.p12");
  for (const char* mode : {"ro", "rw"}) {
    SCOPED_TRACE(mode);
    const JEXKM_DB_HANDLE target = createDatabase(std::string(mode) + ".kdb");
    const JEXKM_DB_HANDLE db = openDatabase("a.p12", mode);
    // Starts after opening, where the key at 2,000,000 iterations is derived; from then on,
    // signing twice and importing must add nothing.
    const DerivationMeter meter;
    for (int use = 0; use < 2; ++use) {
      OutBuffer<> request;
      EXPECT_OK(JEXKM_ReCreateCertReqSig(db, "leaf", JEXKM_SIG_ECDSA_SHA256, nullptr, &request.data,
                                         &request.length));
    }
    EXPECT_OK(JEXKM_ImportKeyDb(target, db, nullptr, nullptr));
    EXPECT_THAT(labelsOf(target), testing::ElementsAre("leaf"));
    EXPECT_EQ(meter.read().count, 0);
    EXPECT_EQ(readBytes("a.p12"), written) << "untouched";
    if (std::string_view(mode) == "rw") {
      // The file's own key, which reading did without, is derived for the first write only.
      EXPECT_OK(storeCa(db, "added", TestCert::selfSigned(caSpec("Added"))));
      EXPECT_EQ(meter.read().count, 1);
      EXPECT_OK(storeCa(db, "added again", TestCert::selfSigned(caSpec("Added again"))));
      EXPECT_EQ(meter.read().count, 1);
    }
  }
  // The "rw" round has rewritten the file, so this shows that the openssl tool still gets the same
  // key out of it.
  EXPECT_THAT(openssl("pkcs12 -in a.p12 -nodes -nocerts -passin 'pass:" + std::string(kPassword) + "'"),
              testing::HasSubstr(openssl("pkey -in leaf.key")));
}

TEST_F(Pkcs12Work, FilesThatToolsWriteAtTheirSettingsOpenInEitherModeAndImport) {
  openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.pem -subj "
      "/CN=Leaf -days 30");
  // Its MAC and key at 5,000,000: the MAC costs a third of a key, and the file's own key nothing.
  openssl(
      "pkcs12 -export -in leaf.pem -inkey leaf.key -name leaf -iter 5000000 -certpbe NONE -out high.p12 "
      "-passout pass:fixture");
  const struct {
    const char* what;
    std::string file;
    size_t labels;
  } cases[] = {
      {"certtool's defaults, each of 18 certificates in a safe of its own", dataFile("pkcs12/gnutls-18.p12"),
       18},
      {"openssl at 5,000,000 iterations", "high.p12", 1},
  };
  for (const auto& [what, file, labels] : cases) {
    SCOPED_TRACE(what);
    for (const char* mode : {"ro", "rw"}) {
      EXPECT_CODE(tryOpen(file, "fixture", mode), JEXKM_OK) << mode;
    }
    const JEXKM_DB_HANDLE db = createDatabase("imported.kdb");
    EXPECT_OK(JEXKM_ImportKeysFromPFXFile(db, file.c_str(), "fixture"));
    EXPECT_EQ(labelsOf(db).size(), labels);
    // In the first file, the other 17 labels belong to items that are not a certificate with its
    // key.
    EXPECT_THAT(storedLabels(db, ItemKind::KeyCert), testing::ElementsAre("leaf"));
    // The name is used again for the next case, so the database is closed and removed first.
    EXPECT_OK(JEXKM_CloseKeyDb(db));
    JEXKM_RemoveKeyDb("imported.kdb");
  }
}

TEST_F(Pkcs12Work, AKeyInTheClearIsHeldWithoutTheFilesOwnKey) {
  openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.pem -subj "
      "/CN=Leaf -days 30");
  constexpr uint64_t kIterations = 1'000'000;
  // Reading derives the MAC's key, and a key of kHoldingIterations.
  constexpr uint64_t kRead = kIterations + kHoldingIterations;
  openssl(
      "pkcs12 -export -in leaf.pem -inkey leaf.key -name leaf -keypbe NONE -certpbe NONE -out clear.p12 "
      "-iter " +
      std::to_string(kIterations) + " -passout 'pass:" + std::string(kPassword) + "'");
  for (const char* mode : {"ro", "rw"}) {
    SCOPED_TRACE(mode);
    const DerivationMeter meter;
    const JEXKM_DB_HANDLE db = openDatabase("clear.p12", mode);
    EXPECT_EQ(meter.read().iterations, kRead);
    OutBuffer<> request;
    EXPECT_OK(JEXKM_ReCreateCertReqSig(db, "leaf", JEXKM_SIG_ECDSA_SHA256, nullptr, &request.data,
                                       &request.length));
    // Unchanged since opening: the key came without encryption, and signing with it needs no
    // derivation from the file's password.
    EXPECT_EQ(meter.read().iterations, kRead);
    if (std::string_view(mode) == "rw") {
      EXPECT_OK(storeCa(db, "added", TestCert::selfSigned(caSpec("Added"))));
      EXPECT_EQ(meter.read().iterations, kRead + kIterations) << "the file's own key, for the write";
    }
    EXPECT_OK(JEXKM_CloseKeyDb(db));
  }
  EXPECT_THAT(openssl("pkcs12 -in clear.p12 -nodes -nocerts -passin 'pass:" + std::string(kPassword) + "'"),
              testing::HasSubstr(openssl("pkey -in leaf.key")));
}

TEST_F(Pkcs12Work, WhatCostsTooMuchInTheClearIsRefusedBeforeAnythingIsDerived) {
  const JEXBuffer atBound = encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {kBound}, &VALUE_HMACWithSHA256)));
  // 6,000,000 is within the bound, but a key and a safe at this count make 12,000,000, so the
  // costs of the two have to be added up.
  const JEXBuffer costly = encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {6'000'000}, &VALUE_HMACWithSHA256)));
  const EncryptedData costlySafe{JEXBuffer(schemeOfKey(costly)), kJunk};
  const struct {
    const char* what;
    JEXBuffer image;
  } cases[] = {
      {"keys at the bound beside a safe of ours", imageOf({keyBag(atBound), keyBag(atBound)})},
      {"a costly key beside a costly safe of certificates",
       imageOf({keyBag(costly)}, {encryptedSafe(costlySafe)})},
  };
  for (const auto& [what, image] : cases) expectRefusedBeforeDeriving(image, what);
}

TEST_F(Pkcs12Work, PaddingAndBagsThatHoldNothingToReadBuyNoDerivation) {
  // The budget depends on the size of the file, so 102,400 bytes of filler could otherwise pay for
  // the second of two keys at 8,000,000 iterations. Filler must earn nothing when it sits where no
  // key or certificate can be read from it.
  constexpr size_t kPadding = 100 * 1024;
  const JEXBuffer costly = encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {8'000'000}, &VALUE_HMACWithSHA256)));
  const auto contentInfo = [](const Oid& type, ByteView content) {
    JEXBuffer der;
    DerWriter writer(der);
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(type);
      writer.nest(contextTag(0), [&] { writer.add(AsnTag::OctetString, content); });
    });
    return der;
  };
  constexpr Oid kUnknown{1, 3, 6, 1, 4, 1, 32473, 99};
  const JEXBuffer padding(kPadding);
  Bag unknown{Bag::Type::Other, {}};  // Its value is its bagId and bagValue, as read.
  DerWriter unknownWriter(unknown.value);
  unknownWriter.add_oid(kUnknown);
  unknownWriter.nest(contextTag(0), [&] { unknownWriter.add(AsnTag::OctetString, padding); });
  Bag padded = keyBag(costly);
  padded.attributes.set(kUnknown, AsnTag::OctetString, padding);
  const struct {
    const char* what;
    JEXBuffer image;
  } cases[] = {
      {"a bag of an unknown type", imageOf({keyBag(costly), keyBag(costly), unknown})},
      {"a safe that no password opens",
       imageOf({keyBag(costly), keyBag(costly)}, {contentInfo(VALUE_PKCS7EnvelopedDataID, padding)})},
      {"an attribute", imageOf({keyBag(costly), padded})},
  };
  for (const auto& [what, image] : cases) {
    // Guards the premise: had the filler been dropped in encoding, the refusal would prove nothing
    // about it.
    ASSERT_GT(image.size(), kPadding) << what;
    expectRefusedBeforeDeriving(image, what);
  }
}

TEST_F(Pkcs12Work, AFileWhoseKeyCostsTooMuchIsRefusedInEitherMode) {
  constexpr Oid kPbmac1{1, 2, 840, 113549, 1, 5, 14};  // Which encrypts nothing.
  // The last case fails for another reason: PBMAC1 authenticates and does not encrypt, so despite
  // its low count of 2048 the file is refused, with a code that names an unsupported algorithm.
  const struct {
    const char* what;
    JEXBuffer key;
    int code;
  } cases[] = {
      {"PBKDF2 beyond the bound",
       encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {12'000'000}, &VALUE_HMACWithSHA256))),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"MD2 at 1,000,000", encryptedKey(withCounts(VALUE_PBE_MD2_DES_CBC, {1'000'000})),
       JEXKM_ERR_CRYPTO_ALGORITHM},
      {"a scheme that is no scheme", encryptedKey(withCounts(kPbmac1, {2048})),
       JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM},
  };
  for (const auto& [what, key, code] : cases) {
    writeBytes("a.p12", imageOf({certificateBag(), keyBag(key)}));
    for (const char* mode : {"ro", "rw"}) {
      EXPECT_CODE(tryOpen("a.p12", kPassword, mode), code) << what << ", " << mode;
    }
  }
}

}  // namespace
}  // namespace jex::test
