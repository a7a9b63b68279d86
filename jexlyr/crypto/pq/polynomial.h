// Arithmetic in Z_q[X]/(X^256 + 1), for both lattice algorithms. No branch, index or division here depends on
// the value of a coefficient.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "base/buffer.h"
#include "base/memory.h"

namespace jex::pq {

inline constexpr size_t kDegree = 256;

/// Coefficients in [0, q). Wipes itself.
struct Polynomial : std::array<uint32_t, kDegree> {
  Polynomial() : array{} {}
  Polynomial(const Polynomial&) = default;
  Polynomial& operator=(const Polynomial&) = default;
  ~Polynomial() { jex_memset(data(), 0, sizeof(array)); }
};

/// All ones when a < b, else 0, for numbers below 2^31.
inline uint32_t maskIfLess(uint32_t a, uint32_t b) {
  uint32_t mask = 0 - ((a - b) >> 31);
  __asm__("" : "+r"(mask));  // An optimiser that knew it for a mask could turn its use into a branch.
  return mask;
}

inline uint32_t maskIfEqual(uint32_t a, uint32_t b) { return maskIfLess(a ^ b, 1); }

/// The polynomial of `function` applied to the coefficients at each place.
template <class Function, class... Polynomials>
Polynomial mapCoefficients(Function function, const Polynomials&... operands) {
  Polynomial result;
  for (size_t i = 0; i < kDegree; ++i) result[i] = function(operands[i]...);
  return result;
}

/// Appends `bits` bits of each coefficient, the lowest first.
inline void pack(const Polynomial& f, unsigned bits, JEXBuffer& out) {
  size_t position = out.size();
  out.resize(position + kDegree * bits / 8);
  uint64_t pending = 0;
  unsigned count = 0;
  for (const uint64_t coefficient : f) {
    pending |= coefficient << count;
    for (count += bits; count >= 8; count -= 8, pending >>= 8)
      out[position++] = static_cast<uint8_t>(pending);
  }
}

/// The reverse of pack(), for the polynomial at place `index` of `bytes`.
inline Polynomial unpack(ByteView bytes, unsigned bits, size_t index = 0) {
  Polynomial f;
  size_t position = index * kDegree * bits / 8;
  uint64_t pending = 0;
  unsigned count = 0;
  for (uint32_t& coefficient : f) {
    for (; count < bits; count += 8) pending |= uint64_t{bytes[position++]} << count;
    coefficient = pending & ((1U << bits) - 1);
    pending >>= bits;
    count -= bits;
  }
  return f;
}

/// The ring modulo `Q`, whose number-theoretic transform has `Layers` layers and the root of unity `Zeta`.
template <uint32_t Q, uint32_t Zeta, unsigned Layers>
class Ring {
 public:
  /// Zeta to the power of each index with its bits reversed.
  static constexpr auto kZetas = [] {
    std::array<uint32_t, 1U << Layers> zetas{};
    uint64_t power = 1;
    for (size_t exponent = 0; exponent < zetas.size(); ++exponent, power = power * Zeta % Q) {
      size_t reversed = 0;
      for (unsigned bit = 0; bit < Layers; ++bit) reversed = reversed << 1 | (exponent >> bit & 1);
      zetas[reversed] = static_cast<uint32_t>(power);
    }
    return zetas;
  }();

  static uint32_t add(uint32_t a, uint32_t b) { return reduceOnce(a + b); }
  static uint32_t subtract(uint32_t a, uint32_t b) { return reduceOnce(a + Q - b); }

  /// Barrett's reduction: the estimate of the quotient is short by at most one.
  static uint32_t multiply(uint32_t a, uint32_t b) {
    constexpr unsigned kBits = std::bit_width(Q);
    constexpr uint64_t kReciprocal = (uint64_t{1} << (2 * kBits + 2)) / Q;
    const uint64_t product = uint64_t{a} * b;
    const uint64_t quotient = (product >> (kBits - 2)) * kReciprocal >> (kBits + 4);
    return reduceOnce(static_cast<uint32_t>(product - quotient * Q));
  }

  static Polynomial sum(const Polynomial& f, const Polynomial& g) {
    return mapCoefficients([](uint32_t a, uint32_t b) { return add(a, b); }, f, g);
  }
  static Polynomial difference(const Polynomial& f, const Polynomial& g) {
    return mapCoefficients([](uint32_t a, uint32_t b) { return subtract(a, b); }, f, g);
  }

  /// FIPS 204, Algorithm 41; FIPS 203, Algorithm 9.
  static Polynomial ntt(Polynomial f) {
    size_t m = 1;
    for (size_t length = kDegree / 2; length >= kShortest; length /= 2) {
      for (size_t start = 0; start < kDegree; start += 2 * length) {
        const uint32_t zeta = kZetas[m++];
        for (size_t j = start; j < start + length; ++j) {
          const uint32_t t = multiply(zeta, f[j + length]);
          f[j + length] = subtract(f[j], t);
          f[j] = add(f[j], t);
        }
      }
    }
    return f;
  }

  /// FIPS 204, Algorithm 42.
  static Polynomial inverseNtt(Polynomial f) {
    size_t m = kZetas.size();
    for (size_t length = kShortest; length < kDegree; length *= 2) {
      for (size_t start = 0; start < kDegree; start += 2 * length) {
        const uint32_t zeta = kZetas[--m];
        for (size_t j = start; j < start + length; ++j) {
          const uint32_t t = f[j];
          f[j] = add(t, f[j + length]);
          f[j + length] = multiply(zeta, subtract(f[j + length], t));
        }
      }
    }
    constexpr uint32_t kScale = Q - ((Q - 1) >> Layers);  // The inverse of 2^Layers.
    for (uint32_t& coefficient : f) coefficient = multiply(coefficient, kScale);
    return f;
  }

 private:
  static constexpr size_t kShortest = kDegree >> Layers;

  /// For a number below 2Q.
  static uint32_t reduceOnce(uint32_t a) { return a - Q + (Q & maskIfLess(a, Q)); }
};

}  // namespace jex::pq
