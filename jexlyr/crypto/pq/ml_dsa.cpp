// Names and algorithm numbers are those of FIPS 204; "Hat" marks a value in the NTT domain. The only branches
// on secrets are the standard's rejections, which say nothing of what is kept: of a half-byte in
// sampleSecret(), of a byte in sampleChallenge(), and of a whole attempt in trySign().
#include "jexlyr/crypto/pq/ml_dsa.h"

#include <optional>
#include <vector>

#include "base/exception.h"
#include "jexlyr/crypto/pq/hash.h"
#include "jexlyr/crypto/pq/polynomial.h"

namespace jex::mldsa {
namespace {

using namespace pq;

// Table 1.
constexpr uint32_t kQ = 8380417;
constexpr unsigned kD = 13;
constexpr uint8_t kRows = 6;
constexpr uint8_t kColumns = 5;
constexpr uint32_t kEta = 4;
constexpr uint32_t kTau = 49;
constexpr uint32_t kBeta = kTau * kEta;
constexpr uint32_t kGamma1 = 1U << 19;
constexpr uint32_t kGamma2 = (kQ - 1) / 32;
constexpr size_t kOmega = 55;
constexpr uint32_t kZeta = 1753;  // A primitive 512th root of unity modulo q.
constexpr unsigned kNttLayers = 8;
using Rq = Ring<kQ, kZeta, kNttLayers>;

constexpr unsigned kT1Bits = 10;
constexpr unsigned kZBits = 20;
constexpr unsigned kW1Bits = 4;
constexpr uint32_t kW1Mask = (1U << kW1Bits) - 1;
constexpr size_t kRhoSize = 32;
constexpr size_t kWideSize = 64;  // Of rho', rho'', tr and mu.
constexpr size_t kCommitmentSize = 48;
constexpr size_t kPackedZSize = kDegree * kZBits / 8;
constexpr size_t kHintSize = kOmega + kRows;
static_assert(kPublicKeySize == kRhoSize + kRows * kDegree * kT1Bits / 8);
static_assert(kSignatureSize == kCommitmentSize + kColumns * kPackedZSize + kHintSize);

constexpr size_t kShake128Block = 168;
constexpr size_t kShake256Block = 136;

using Vector = std::vector<Polynomial>;
using Matrix = std::vector<Vector>;

// Rounding (section 7.4)

/// The r1 of Algorithm 35.
uint32_t roundOffLowBits(uint32_t r) { return (r + (1U << (kD - 1)) - 1) >> kD; }
uint32_t restoreScale(uint32_t r1) { return r1 << kD; }

/// Algorithm 37. The product with the reciprocal is the exact quotient for every number below 2^24.
uint32_t highBits(uint32_t r) {
  constexpr uint64_t kReciprocal = (uint64_t{1} << 48) / (2 * kGamma2) + 1;
  return ((r + kGamma2 - 1) * kReciprocal >> 48) & kW1Mask;
}

/// Algorithm 38, modulo q.
uint32_t lowBits(uint32_t r) { return Rq::subtract(r, highBits(r) * 2 * kGamma2); }

/// Algorithm 39, given r and r + z.
uint32_t makeHint(uint32_t r, uint32_t shifted) { return ~maskIfEqual(highBits(r), highBits(shifted)) & 1; }

/// Algorithm 40, for public values.
uint32_t useHint(uint32_t hint, uint32_t r) {
  if (!hint) return highBits(r);
  const uint32_t r0 = lowBits(r);
  return (r0 > 0 && r0 <= kGamma2 ? highBits(r) + 1 : highBits(r) - 1) & kW1Mask;
}

/// All ones when the infinity norm of `f` is at least `bound`, else 0.
uint32_t maskIfNormReaches(const Polynomial& f, uint32_t bound) {
  uint32_t mask = 0;
  for (const uint32_t a : f) mask |= maskIfLess(bound - 1, a) & maskIfLess(bound - 1, kQ - a);
  return mask;
}

// Encoding (section 7.1)

/// Maps a coefficient of y or z to its packed form, and back.
uint32_t mirror(uint32_t a) { return Rq::subtract(kGamma1, a); }

/// Algorithm 20.
void packHints(const Vector& h, JEXBuffer& out) {
  std::array<uint8_t, kHintSize> bytes{};
  uint8_t count = 0;
  for (size_t i = 0; i < kRows; ++i) {
    for (size_t j = 0; j < kDegree; ++j) {
      if (h[i][j]) bytes[count++] = j;
    }
    bytes[kOmega + i] = count;
  }
  out.append(bytes);
}

/// Algorithm 21. Hints have one encoding only, or anyone could make a second signature from a first.
std::optional<Vector> unpackHints(ByteView bytes) {
  Vector h(kRows);
  size_t index = 0;
  for (size_t i = 0; i < kRows; ++i) {
    const size_t first = index, end = bytes[kOmega + i];
    if (end < first || end > kOmega) return std::nullopt;
    for (; index < end; ++index) {
      if (index > first && bytes[index - 1] >= bytes[index]) return std::nullopt;
      h[i][bytes[index]] = 1;
    }
  }
  for (; index < kOmega; ++index) {
    if (bytes[index] != 0) return std::nullopt;
  }
  return h;
}

// Sampling (section 7.3)

std::array<uint8_t, 2> twoBytes(unsigned number) {
  return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
}

/// Algorithms 30 and 32.
Matrix expandA(OSSL_LIB_CTX* library, ByteView rho) {
  const Hash shake128(library, "SHAKE128");
  Matrix aHat(kRows, Vector(kColumns));
  for (uint8_t row = 0; row < kRows; ++row) {
    for (uint8_t column = 0; column < kColumns; ++column) {
      ShakeStream stream(shake128, {rho, std::array{column, row}}, 5 * kShake128Block);
      for (uint32_t& a : aHat[row][column]) {
        constexpr unsigned kCandidateBytes = 3;
        constexpr uint32_t kCandidateMask =
            (1U << (8 * kCandidateBytes - 1)) - 1;  // Algorithm 14 drops the top bit.
        do a = stream.nextNumber(kCandidateBytes) & kCandidateMask;
        while (a >= kQ);
      }
    }
  }
  return aHat;
}

/// Algorithm 31.
Polynomial sampleSecret(const Hash& shake256, ByteView rhoPrime, unsigned index) {
  ShakeStream stream(shake256, {rhoPrime, twoBytes(index)}, 2 * kShake256Block);
  Polynomial s;
  for (size_t j = 0; j < kDegree;) {
    const uint32_t byte = stream.next();
    for (const uint32_t half : {byte & 0xF, byte >> 4}) {
      if (half <= 2 * kEta && j < kDegree) s[j++] = Rq::subtract(kEta, half);
    }
  }
  return s;
}

/// Algorithm 29, transformed. The challenge of a rejected attempt is never published, so each exchange passes
/// over all the places.
Polynomial sampleChallenge(const Hash& shake256, ByteView commitment) {
  ShakeStream stream(shake256, {commitment}, kShake256Block);
  uint64_t signs = stream.nextNumber(8);
  Polynomial c;
  for (uint32_t i = kDegree - kTau; i < kDegree; ++i, signs >>= 1) {
    uint32_t j = stream.next();
    while (j > i) j = stream.next();
    const uint32_t unit = Rq::subtract(1, 2 * (signs & 1));
    uint32_t displaced = 0;
    for (uint32_t place = 0; place < i; ++place) {
      const uint32_t chosen = maskIfEqual(place, j);
      displaced |= c[place] & chosen;
      c[place] ^= (c[place] ^ unit) & chosen;
    }
    c[i] = displaced | (unit & maskIfEqual(i, j));
  }
  return Rq::ntt(c);
}

// Products (section 7.6)

Polynomial multiplyNtts(const Polynomial& fHat, const Polynomial& gHat) {
  return mapCoefficients([](uint32_t a, uint32_t b) { return Rq::multiply(a, b); }, fHat, gHat);
}

Polynomial product(const Polynomial& fHat, const Polynomial& gHat) {
  return Rq::inverseNtt(multiplyNtts(fHat, gHat));
}

Polynomial dotNtts(const Vector& uHat, const Vector& vHat) {
  Polynomial sum;
  for (size_t i = 0; i < uHat.size(); ++i) sum = Rq::sum(sum, multiplyNtts(uHat[i], vHat[i]));
  return sum;
}

Vector ntt(Vector v) {
  for (Polynomial& f : v) f = Rq::ntt(f);
  return v;
}

// The scheme (sections 5.4 and 6)

/// The mu of Algorithms 7 and 8, for the message as Algorithms 4 and 5 format it.
JEXBuffer representative(OSSL_LIB_CTX* library, const Hash& shake256, ByteView publicKey, PreHash preHash,
                         ByteView message) {
  constexpr uint8_t kPreHashedWithoutContext[] = {1, 0};
  // The DER of 2.16.840.1.101.3.4.2.n, without n.
  constexpr uint8_t kNistHashes[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02};
  constexpr std::array<std::pair<const char*, uint8_t>, 3> kPreHashes{
      {{"SHA2-256", 1}, {"SHA2-384", 2}, {"SHA2-512", 3}}};

  const auto [name, lastArc] = kPreHashes.at(static_cast<size_t>(preHash));
  const JEXBuffer tr = shake256.expand({publicKey}, kWideSize);
  const JEXBuffer digest = Hash(library, name).digest({message});
  return shake256.expand({tr, kPreHashedWithoutContext, kNistHashes, std::array{lastArc}, digest}, kWideSize);
}

struct ExpandedKey {
  JEXBuffer publicKey;
  JEXBuffer signingSeed;  ///< K
  Matrix aHat;
  Vector s1Hat, s2, t0;
};

/// Algorithm 6.
ExpandedKey expandKey(OSSL_LIB_CTX* library, const Hash& shake256, ByteView seed) {
  if (seed.size() != kSeedSize) throw JEXKRYException(CryptoError::InvalidKey, "not an ML-DSA seed");
  const JEXBuffer seeds =
      shake256.expand({seed, std::array{kRows, kColumns}}, kRhoSize + kWideSize + kSeedSize);
  const ByteView rho = seeds.get().first(kRhoSize), rhoPrime = seeds.get().subspan(kRhoSize, kWideSize);

  ExpandedKey key{JEXBuffer(rho),        JEXBuffer::secret(seeds.get().last(kSeedSize)),
                  expandA(library, rho), Vector(kColumns),
                  Vector(kRows),         Vector(kRows)};
  for (size_t j = 0; j < kColumns; ++j) key.s1Hat[j] = Rq::ntt(sampleSecret(shake256, rhoPrime, j));
  for (size_t i = 0; i < kRows; ++i) {
    key.s2[i] = sampleSecret(shake256, rhoPrime, kColumns + i);
    const Polynomial t = Rq::sum(Rq::inverseNtt(dotNtts(key.aHat[i], key.s1Hat)), key.s2[i]);
    const Polynomial t1 = mapCoefficients(roundOffLowBits, t);
    key.t0[i] = Rq::difference(t, mapCoefficients(restoreScale, t1));
    pack(t1, kT1Bits, key.publicKey);
  }
  return key;
}

/// The loop of Algorithm 7.
class Signer {
 public:
  Signer(const Hash& shake256, const ExpandedKey& key, ByteView mu, ByteView random)
      : shake256_(shake256),
        key_(key),
        mu_(mu),
        maskSeed_(shake256.expand({key.signingSeed, random, mu}, kWideSize)),
        s2Hat_(ntt(key.s2)),
        t0Hat_(ntt(key.t0)) {}

  /// Nothing when the attempt is rejected. All the conditions are gathered before the one branch.
  std::optional<JEXBuffer> trySign(unsigned attempt) const {
    const Vector y = expandMask(attempt * kColumns), yHat = ntt(y);
    Vector w(kRows);
    JEXBuffer w1 = JEXBuffer::secret();
    for (size_t i = 0; i < kRows; ++i) {
      w[i] = Rq::inverseNtt(dotNtts(key_.aHat[i], yHat));
      pack(mapCoefficients(highBits, w[i]), kW1Bits, w1);
    }
    const JEXBuffer commitment = shake256_.expand({mu_, w1}, kCommitmentSize);
    const Polynomial cHat = sampleChallenge(shake256_, commitment);

    uint32_t rejected = 0, hintCount = 0;
    Vector z(kColumns), h(kRows);
    for (size_t j = 0; j < kColumns; ++j) {
      z[j] = Rq::sum(y[j], product(cHat, key_.s1Hat[j]));
      rejected |= maskIfNormReaches(z[j], kGamma1 - kBeta);
    }
    for (size_t i = 0; i < kRows; ++i) {
      const Polynomial r = Rq::difference(w[i], product(cHat, s2Hat_[i])), ct0 = product(cHat, t0Hat_[i]);
      rejected |= maskIfNormReaches(mapCoefficients(lowBits, r), kGamma2 - kBeta);
      h[i] = mapCoefficients(makeHint, r, Rq::sum(r, ct0));
      for (const uint32_t hint : h[i]) hintCount += hint;
    }
    static_assert((kTau << (kD - 1)) < kGamma2, "c * t0 cannot reach its bound, so it needs no check");
    if (rejected | maskIfLess(kOmega, hintCount)) return std::nullopt;

    JEXBuffer signature(commitment.get());
    for (const Polynomial& f : z) pack(mapCoefficients(mirror, f), kZBits, signature);
    packHints(h, signature);
    return signature;
  }

 private:
  /// Algorithm 34.
  Vector expandMask(unsigned kappa) const {
    Vector y(kColumns);
    for (Polynomial& f : y) {
      f = mapCoefficients(mirror,
                          unpack(shake256_.expand({maskSeed_, twoBytes(kappa++)}, kPackedZSize), kZBits));
    }
    return y;
  }

  const Hash& shake256_;
  const ExpandedKey& key_;
  ByteView mu_;
  JEXBuffer maskSeed_;  ///< rho''
  Vector s2Hat_, t0Hat_;
};

}  // namespace

JEXBuffer publicKey(OSSL_LIB_CTX* library, ByteView seed) {
  return expandKey(library, Hash(library, "SHAKE256"), seed).publicKey;
}

JEXBuffer sign(OSSL_LIB_CTX* library, ByteView seed, PreHash preHash, ByteView message, ByteView random) {
  if (random.size() != kRandomSize) throw JEXKRYException(CryptoError::InvalidParameters);
  const Hash shake256(library, "SHAKE256");
  const ExpandedKey key = expandKey(library, shake256, seed);
  const JEXBuffer mu = representative(library, shake256, key.publicKey, preHash, message);
  const Signer signer(shake256, key, mu, random);

  // One attempt in five succeeds, so sound hardware never gets this far (Appendix C).
  constexpr unsigned kMaxAttempts = 1000;
  for (unsigned attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (auto signature = signer.trySign(attempt)) return *std::move(signature);
  }
  throw JEXKRYException(CryptoError::Sign);
}

// Algorithm 8. Every string of the right size is a public key.
bool verify(OSSL_LIB_CTX* library, ByteView publicKey, PreHash preHash, ByteView message,
            ByteView signature) {
  if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  const ByteView commitment = signature.first(kCommitmentSize);
  const std::optional<Vector> h = unpackHints(signature.last(kHintSize));
  if (!h) return false;
  Vector zHat(kColumns);
  for (size_t j = 0; j < kColumns; ++j) {
    const Polynomial z = mapCoefficients(mirror, unpack(signature.subspan(kCommitmentSize), kZBits, j));
    if (maskIfNormReaches(z, kGamma1 - kBeta)) return false;
    zHat[j] = Rq::ntt(z);
  }

  const Hash shake256(library, "SHAKE256");
  const Matrix aHat = expandA(library, publicKey.first(kRhoSize));
  const Polynomial cHat = sampleChallenge(shake256, commitment);
  JEXBuffer w1;
  for (size_t i = 0; i < kRows; ++i) {
    const Polynomial tHat =
        Rq::ntt(mapCoefficients(restoreScale, unpack(publicKey.subspan(kRhoSize), kT1Bits, i)));
    const Polynomial w = Rq::inverseNtt(Rq::difference(dotNtts(aHat[i], zHat), multiplyNtts(cHat, tHat)));
    pack(mapCoefficients(useHint, (*h)[i], w), kW1Bits, w1);
  }
  const JEXBuffer mu = representative(library, shake256, publicKey, preHash, message);
  return sameBytes(commitment, shake256.expand({mu, w1}, kCommitmentSize));
}

}  // namespace jex::mldsa
