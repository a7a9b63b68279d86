// The key derivations that a PKCS#12 file from elsewhere may ask for. What costs too much is refused before
// anything is derived, so the keys and safes of those cases need no ciphertext that opens.
#include "asn1/writer.h"
#include "jexlyr/crypto/pbe.h"
#include "jexlyr/store/pkcs12/container.h"
#include "support/items.h"

namespace jex::test {
namespace {

using namespace JEXASNOID;
using pkcs12::Bag;
using testing::IsEmpty;

constexpr int64_t kBound = kMaxIterations;
constexpr Oid kHmacWithSha512{1, 2, 840, 113549, 2, 11};
constexpr Oid kScrypt{1, 3, 6, 1, 4, 1, 11591, 4, 11};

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

class Pkcs12Work : public WithLibrary {
 protected:
  Bag certificateBag() const { return bagOf(Bag::Type::Certificate, leaf.der); }
  static Bag keyBag(ByteView encrypted) { return bagOf(Bag::Type::ShroudedKey, encrypted); }

  const TestCert leaf = TestCert::selfSigned(leafSpec("Leaf"));
};

TEST_F(Pkcs12Work, NoKeyCostsMoreThanPbes2AtTheBoundWhateverItsScheme) {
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
      {"scrypt within its counts", encryptedKey(pbes2(withCounts(kScrypt, {1024, 8, 1000}))),
       JEXKM_ERR_CRYPTO_ALGORITHM},
  };
  for (const auto& [what, key, code] : cases) {
    const JEXBuffer image = imageOf({certificateBag(), keyBag(key)});
    const JEXKM_DB_HANDLE db = createDatabase(std::string(what) + ".kdb");
    EXPECT_CODE(JEXKM_ImportKeysFromPFXData(db, image.data(), lengthOf(image), kPassword, nullptr), code)
        << what;
    if (code != JEXKM_OK) {
      EXPECT_THAT(labelsOf(db), IsEmpty()) << what;
    }
  }
}

TEST_F(Pkcs12Work, AFileCostsNoMoreThanOneDerivationAtTheBound) {
  const JEXBuffer atBound = encryptedKey(pbes2(withCounts(VALUE_PBKDF2, {kBound}, &VALUE_HMACWithSHA256)));
  const auto copies = [](size_t count, const Bag& bag) { return std::vector<Bag>(count, bag); };
  const PasswordKey cheap(asBytes(kPassword), 1);
  const PasswordKey ordinary(asBytes(kPassword), pkcs12::kNormalIterations);
  const auto strong = protectionOf(pkcs12::kStrongIterations);

  const struct {
    const char* what;
    JEXBuffer image;
    int code;
  } cases[] = {
      {"copies of a key at the bound", imageOf(copies(2, keyBag(atBound))), JEXKM_ERR_CRYPTO_ALGORITHM},
      {"a safe at the bound beside the MAC",
       imageOf({certificateBag()},
               {encryptedSafe({pbes2(withCounts(VALUE_PBKDF2, {kBound}, &VALUE_HMACWithSHA256)), kJunk})}),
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

}  // namespace
}  // namespace jex::test
