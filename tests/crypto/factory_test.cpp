#include "crypto/fixture.h"

namespace jex::test {
namespace {

TEST(Factory, FipsModeRefusesWeakDigestsAndShortKeysAndSoDoesItsClone) {
  const auto clone = factoryWith(JEXKRYAttachInfo::NOX(true)).clone();
  const JEXKRYAlgorithmFactory* fips = clone.get();
  EXPECT_FALSE(fips->makeDigestAlgorithm_MD2());
  EXPECT_FALSE(fips->makeDigestAlgorithm_MD5());
  EXPECT_TRUE(fips->makeDigestAlgorithm_SHA1());

  const JEXKRYKeyPair rsa = generateKeyPair_RSA(2048, fips);
  const auto shortKey =
      decode<JEXASNSubjectPublicKeyInfo>(generateKeyPair_DSA(1024).getPublicKey().getKeyBlob());
  const auto dsa = decode<JEXASNDssParms>(shortKey.algorithm.parameters.get_value());
  JEXASNDHParms dh;
  dh.prime = dsa.p;
  dh.base = dsa.g;
  const ByteView message = asBytes("message");
  const std::function<void(Factory)> cases[] = {
      [](Factory factory) { generateKeyPair_RSA(2047, factory); },
      [](Factory factory) { generateKeyPair_DSA(1024, factory); },
      [&](Factory factory) { generateKeyPair_DSA(dsa, factory); },
      [&](Factory factory) { generateKeyPair_DH(dh, factory); },
      [&](Factory factory) {
        signData(rsa.getPrivateKey(), identifier(VALUE_MD2WithRSASignature), message, factory);
      },
      [&](Factory factory) {
        signData(rsa.getPrivateKey(), identifier(VALUE_MD5WithRSASignature), message, factory);
      },
  };
  const auto plain = factoryWith(JEXKRYAttachInfo::NOX(false));
  for (const auto& operation : cases) {
    EXPECT_EQ(errorOf([&] { operation(fips); }), CryptoError::UnsupportedAlgorithm) << &operation - cases;
    EXPECT_EQ(errorOf([&] { operation(&plain); }), ErrorNumber(0)) << &operation - cases;
  }

  for (const auto& [oid, allowed] :
       {std::pair(VALUE_MD5WithRSASignature, false), std::pair(VALUE_SHA1WithRSASignature, true)}) {
    const JEXBuffer signature = signData(rsa.getPrivateKey(), identifier(oid), message);
    EXPECT_EQ(verifySignature(rsa.getPublicKey(), identifier(oid), message, signature, fips), allowed);
  }
  EXPECT_TRUE(checkKeyPair(generateKeyPair_ECDSA(256, fips), fips));
}

TEST(Factory, WithoutAProviderItDoesNothing) {
  const JEXKRYCompositeAlgorithmFactory empty;
  EXPECT_FALSE(empty.makeDigestAlgorithm_SHA1());
  EXPECT_EQ(errorOf([&] { generateKeyPair_ECDSA(256, &empty); }), CryptoError::ProviderUnavailable);
  EXPECT_EQ(errorOf([&] { generateRandomData(1, {}, &empty); }), CryptoError::ProviderUnavailable);
  EXPECT_EQ(errorOf([&] { isSelfSigned(ByteView(), &empty); }), CryptoError::ProviderUnavailable);
}

/// Offers one EC key pair, and nothing else.
class OneKeyProvider : public CryptoProvider, public JEXKRYAttachInfo {
 public:
  std::shared_ptr<const CryptoProvider> makeProvider() const override {
    return std::make_shared<OneKeyProvider>(*this);
  }
  std::optional<JEXKRYKeyPair> generateKeyPair(const KeySpec& spec) const override {
    return spec.algorithm == JEXKRYKey::Algorithm::EC ? std::optional(pair) : std::nullopt;
  }

  const JEXKRYKeyPair pair = generateKeyPair_ECDSA(256);
};

TEST(Factory, AsksItsProvidersInOrder) {
  const OneKeyProvider first;
  auto factory = factoryWith(first);
  factory.attachImpl(JEXKRYAttachInfo::BSAFE());
  EXPECT_EQ(generateKeyPair_ECDSA(256, &factory).getPublicKey().getKeyBlob(),
            first.pair.getPublicKey().getKeyBlob());
  EXPECT_TRUE(checkKeyPair(generateKeyPair_RSA(512, &factory), &factory));
}

}  // namespace
}  // namespace jex::test
