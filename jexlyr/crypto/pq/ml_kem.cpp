// Names and algorithm numbers are those of FIPS 203.
#include "jexlyr/crypto/pq/ml_kem.h"

#include <vector>

#include "base/exception.h"
#include "jexlyr/crypto/pq/hash.h"
#include "jexlyr/crypto/pq/polynomial.h"

namespace jex::mlkem {
namespace {

using namespace pq;

constexpr uint32_t kQ = 3329;
constexpr uint8_t kRank = 3;
constexpr unsigned kEta = 2;
constexpr unsigned kCoefficientBits = 12;
constexpr size_t kHalfSize = 32;  // Of d, z, rho and sigma.
constexpr uint32_t kZeta = 17;    // A primitive 256th root of unity modulo q.
constexpr unsigned kNttLayers = 7;
using Rq = Ring<kQ, kZeta, kNttLayers>;

/// Algorithm 7: an entry of the public matrix.
Polynomial sampleNtt(const Hash& shake128, ByteView rho, uint8_t row, uint8_t column) {
  constexpr size_t kThreeBlocks = 504;
  ShakeStream stream(shake128, {rho, std::array{column, row}}, kThreeBlocks);
  Polynomial a;
  for (size_t j = 0; j < kDegree;) {
    constexpr unsigned kPairBytes = 3;
    constexpr uint64_t kCoefficientMask = (1U << kCoefficientBits) - 1;
    const uint64_t pair = stream.nextNumber(kPairBytes);
    for (const uint64_t candidate : {pair & kCoefficientMask, pair >> kCoefficientBits}) {
      if (candidate < kQ && j < kDegree) a[j++] = candidate;
    }
  }
  return a;
}

/// Algorithm 8 on the output of the PRF, transformed.
Polynomial sampleNoise(const Hash& shake256, ByteView sigma, uint8_t counter) {
  const JEXBuffer bytes = shake256.expand({sigma, std::array{counter}}, 64 * kEta);
  const auto centre = [](uint32_t bits) {
    return Rq::subtract((bits & 1) + (bits >> 1 & 1), (bits >> 2 & 1) + (bits >> 3));
  };
  return Rq::ntt(mapCoefficients(centre, unpack(bytes, 2 * kEta)));
}

/// Algorithms 11 and 12.
Polynomial multiplyNtts(const Polynomial& f, const Polynomial& g) {
  Polynomial h;
  for (size_t i = 0; i < kDegree; i += 2) {
    // Neighbouring pairs are residues modulo X^2 - zeta and X^2 + zeta, for a zeta of the last layer.
    const uint32_t zeta = Rq::kZetas[Rq::kZetas.size() / 2 + i / 4];
    const uint32_t gamma = i % 4 == 0 ? zeta : kQ - zeta;
    h[i] = Rq::add(Rq::multiply(f[i], g[i]), Rq::multiply(Rq::multiply(f[i + 1], g[i + 1]), gamma));
    h[i + 1] = Rq::add(Rq::multiply(f[i], g[i + 1]), Rq::multiply(f[i + 1], g[i]));
  }
  return h;
}

}  // namespace

// Algorithm 13. The seed's second half, z, serves decapsulation alone.
JEXBuffer publicKey(OSSL_LIB_CTX* library, ByteView seed) {
  if (seed.size() != kSeedSize) throw JEXKRYException(CryptoError::InvalidKey, "not an ML-KEM seed");
  const Hash shake128(library, "SHAKE128"), shake256(library, "SHAKE256");
  const JEXBuffer seeds = Hash(library, "SHA3-512").digest({seed.first(kHalfSize), std::array{kRank}});
  const ByteView rho = seeds.get().first(kHalfSize), sigma = seeds.get().last(kHalfSize);

  std::vector<Polynomial> s(kRank);
  for (uint8_t i = 0; i < kRank; ++i) s[i] = sampleNoise(shake256, sigma, i);

  JEXBuffer key;
  for (uint8_t i = 0; i < kRank; ++i) {
    Polynomial t = sampleNoise(shake256, sigma, kRank + i);
    for (uint8_t j = 0; j < kRank; ++j) t = Rq::sum(t, multiplyNtts(sampleNtt(shake128, rho, i, j), s[j]));
    pack(t, kCoefficientBits, key);
  }
  key.append(rho);
  return key;
}

}  // namespace jex::mlkem
