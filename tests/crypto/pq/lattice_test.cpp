// The known answers are SHA-256 digests of what the npm package @noble/post-quantum 0.8.0 gives for the same
// inputs.
#include <numeric>

#include "jexlyr/crypto/pq/hash.h"
#include "jexlyr/crypto/pq/ml_dsa.h"
#include "jexlyr/crypto/pq/ml_kem.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

using mldsa::PreHash;

constexpr OSSL_LIB_CTX* kLibrary = nullptr;  // libcrypto's default context.

// The values wrap after 255, which matters for messages longer than that: 270 bytes counted from 0
// end in 13.
JEXBuffer counting(size_t size, uint8_t first = 0) {
  JEXBuffer bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

/// The digest of make(0) to make(count - 1), one after the other.
std::string digestOfAll(uint8_t count, const std::function<JEXBuffer(uint8_t)>& make) {
  JEXBuffer all;
  for (uint8_t i = 0; i < count; ++i) all.append(make(i));
  return JEXUtility::binaryToHexString(pq::Hash(kLibrary, "SHA2-256").digest({all}));
}

TEST(ShakeStream, GoesOnBeyondItsExpectedSize) {
  const pq::Hash shake(kLibrary, "SHAKE128");
  // The message arrives in two parts that have to hash as one, abc, and 7 is the expected size.
  // SHAKE128 gives 168 bytes a block, so reading 400 goes through two blocks and into a third.
  pq::ShakeStream stream(shake, {asBytes("a"), asBytes("bc")}, 7);
  JEXBuffer bytes(400);
  for (uint8_t& byte : bytes) byte = stream.next();
  EXPECT_THAT(runCommand("printf abc | openssl dgst -shake128 -xoflen 400"),
              testing::HasSubstr(JEXUtility::binaryToHexString(bytes)));
}

TEST(MlKem, DerivesTheKnownPublicKeys) {
  EXPECT_EQ(digestOfAll(100, [](uint8_t i) { return mlkem::publicKey(kLibrary, counting(64, i)); }),
            "1d1f8e7bf2453b7fabec5f5b5dc72f7cae6d8189031e5e8f8439b326952a6fa6");
}

TEST(MlKem, RefusesASeedOfAnotherSize) {
  // The seed has 64 bytes, so these are none, half of it and one too many.
  for (const size_t size : {0, 32, 65}) {
    EXPECT_EQ(errorOf([&] { mlkem::publicKey(kLibrary, counting(size)); }), CryptoError::InvalidKey) << size;
  }
}

TEST(MlDsa, DerivesTheKnownPublicKeys) {
  EXPECT_EQ(digestOfAll(20, [](uint8_t i) { return mldsa::publicKey(kLibrary, counting(32, i)); }),
            "ce4ab865f16c62b0d0e531e8aef73d96c0fc18b024907dd2ffbe99df9d46b93d");
}

TEST(MlDsa, MakesAndAcceptsTheKnownSignatures) {
  // Signing mixes in randomness, so the known digests hold only for fixed values of it.
  const JEXBuffer zeros(mldsa::kRandomSize);
  const struct {
    PreHash preHash;
    JEXBuffer random;
    const char* digest;
  } cases[] = {
      {PreHash::Sha256, zeros, "56e614d193cf604bd5246839f63581b6268fe71cb3e0c58f56dd29368bf6b1f6"},
      {PreHash::Sha384, zeros, "ed34a77321473ad5ddcdf14dcd2948daed29f4ca2adf078fed3cbc9f8797ca4b"},
      {PreHash::Sha512, zeros, "aa5e8ec459b39b8d405ce6773db0b0cf8ee91e7be92eb592eb4058af57b1a435"},
      {PreHash::Sha512, counting(32, 100),
       "5b8654133e458babc44c40940ddcb779978203b1f0674c631c57bbd772a9cf6c"},
  };
  for (const auto& known : cases) {
    const auto signAndVerify = [&](uint8_t i) {
      // Messages grow by 30 bytes a step, from empty at 0 to 270 bytes at 9, so the empty message
      // is covered too.
      const JEXBuffer seed = counting(32, i), message = counting(30 * i);
      JEXBuffer signature = mldsa::sign(kLibrary, seed, known.preHash, message, known.random);
      EXPECT_TRUE(
          mldsa::verify(kLibrary, mldsa::publicKey(kLibrary, seed), known.preHash, message, signature));
      return signature;
    };
    EXPECT_EQ(digestOfAll(10, signAndVerify), known.digest);
  }
}

TEST(MlDsa, RefusesASeedOrRandomnessOfAnotherSize) {
  EXPECT_EQ(errorOf([] { mldsa::publicKey(kLibrary, counting(33)); }), CryptoError::InvalidKey);
  EXPECT_EQ(errorOf([] { mldsa::sign(kLibrary, counting(31), PreHash::Sha512, {}, counting(32)); }),
            CryptoError::InvalidKey);
  EXPECT_EQ(errorOf([] { mldsa::sign(kLibrary, counting(32), PreHash::Sha512, {}, {}); }),
            CryptoError::InvalidParameters);
}

TEST(MlDsa, AcceptsAForeignSignatureAndNoVariationOfIt) {
  // Starts out as a claim that holds: hedged.sig signs this message under the key of this seed, so
  // a case needs to state only what it changes.
  struct Claim {
    JEXBuffer key = mldsa::publicKey(kLibrary, counting(32));
    PreHash preHash = PreHash::Sha512;
    std::string message = "message";
    JEXBuffer signature = readBytes(dataFile("pq/hedged.sig"));

    /// A signature ends with 55 places for the positions of hints, then the running count for each of 6 rows.
    uint8_t& position(size_t i) { return signature[mldsa::kSignatureSize - 61 + i]; }
    // The counts are running totals, so count(5), the signature's last byte, is the number of
    // hints in all and also the index of the first unused place.
    uint8_t& count(size_t row) { return position(55 + row); }
    bool holds() const { return mldsa::verify(kLibrary, key, preHash, asBytes(message), signature); }
  };
  // If the unchanged claim failed, the refusals below would prove nothing.
  ASSERT_TRUE(Claim().holds());

  const struct {
    const char* what;
    // Alters a fresh claim. The commitment takes the first 48 bytes of a signature, so 47 is its
    // last and 48 the first of the response; 1951 is the key's last.
    void (*change)(Claim&);
  } cases[] = {
      {"other message", [](Claim& c) { c.message += '.'; }},
      {"other pre-hash", [](Claim& c) { c.preHash = PreHash::Sha384; }},
      {"changed key", [](Claim& c) { c.key[1951] ^= 1; }},
      {"short key", [](Claim& c) { c.key.resize(1951); }},
      {"long key", [](Claim& c) { c.key.append(0); }},
      {"no signature", [](Claim& c) { c.signature.clear(); }},
      {"byte between response and hints",
       [](Claim& c) {
         c.signature.append(0);
         // Moves the new byte from the end to just before the hints. position() counts from the
         // fixed size, not the present one, so after the append it still finds the first hint.
         std::rotate(&c.position(0), c.signature.end() - 1, c.signature.end());
       }},
      {"changed commitment", [](Claim& c) { c.signature[47] ^= 1; }},
      {"changed response", [](Claim& c) { c.signature[48] ^= 1; }},
      {"response at its bound",
       [](Claim& c) { c.signature = readBytes(dataFile("pq/response-at-bound.sig")); }},
      {"hint dropped", [](Claim& c) { c.position(--c.count(5)) = 0; }},
      {"hints out of order", [](Claim& c) { std::swap(c.position(0), c.position(1)); }},
      {"hint repeated",
       [](Claim& c) {
         // With 10 hints, end is 10 and the total becomes 11, so place 10 counts as a hint and not
         // as padding when it takes the value of place 9.
         const size_t end = c.count(5)++;
         c.position(end) = c.position(end - 1);
       }},
      {"padding not zero", [](Claim& c) { c.position(54) = 1; }},
      {"count falls", [](Claim& c) { c.count(1) = 0; }},
      {"count beyond the signature",
       [](Claim& c) {
         // Rising positions rule out a refusal for their order. This fill also runs over the
         // counts, so the next one has to follow it; that sets them to 200 up to 205, far beyond
         // the 55 places.
         std::iota(&c.position(0), c.signature.end(), 0);
         std::iota(&c.count(0), c.signature.end(), 200);
       }},
  };
  for (const auto& [what, change] : cases) {
    Claim claim;
    change(claim);
    EXPECT_FALSE(claim.holds()) << what;
  }
}

}  // namespace
}  // namespace jex::test
