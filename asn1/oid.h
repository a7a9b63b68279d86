// Object identifiers as constants, and their names.
#pragma once

#include <array>
#include <initializer_list>

#include "base/buffer.h"

namespace jex {

/// X.690, 8.1.2.4.2 and 8.19.2: a number in base 128 has seven bits an octet, and this bit on all but the
/// last.
constexpr uint8_t kMoreOctets = 0x80;
constexpr unsigned kBase128DigitBits = 7;
/// X.690, 8.19.4: the first two arcs share one number, 40 times the first, which is at most 2, plus the
/// second.
constexpr uint32_t kArcsPerRoot = 40;

/// Hands `put` the digits of `number` in base 128, as identifiers and high tag numbers are encoded.
template <class Put>
constexpr void putBase128(uint64_t number, Put&& put) {
  unsigned shift = 0;
  while (number >> shift >= kMoreOctets) shift += kBase128DigitBits;
  for (; shift > 0; shift -= kBase128DigitBits) put(static_cast<uint8_t>(number >> shift | kMoreOctets));
  put(static_cast<uint8_t>(number & (kMoreOctets - 1)));
}

/// Hands `put` the contents octets of an identifier of two or more arcs (X.690, 8.19).
template <class Put>
constexpr void putArcs(std::span<const uint32_t> arcs, Put&& put) {
  putBase128(uint64_t{arcs[0]} * kArcsPerRoot + arcs[1], put);
  for (const uint32_t arc : arcs.subspan(2)) putBase128(arc, put);
}

/// An identifier that is known at compile time. It compares with == to its like and to a JEXASNObjectID.
class Oid {
 public:
  constexpr Oid(std::initializer_list<uint32_t> arcs) {
    putArcs({arcs.begin(), arcs.size()}, [this](uint8_t octet) { octets_.at(size_++) = octet; });
  }

  /// The contents octets of its encoding.
  constexpr ByteView contents() const { return {octets_.data(), size_}; }
  bool matches(ByteView otherContents) const { return sameBytes(contents(), otherContents); }
  friend constexpr bool operator==(const Oid&, const Oid&) = default;

 private:
  static constexpr size_t kCapacity = 15;  ///< Octets enough for the longest identifier of the table.
  std::array<uint8_t, kCapacity> octets_{};
  uint8_t size_ = 0;
};

namespace JEXASNOID {

#define JEX_OID(constant, name, ...) inline constexpr Oid constant{__VA_ARGS__};
#include "asn1/oid_table.def"
#undef JEX_OID

/// The schemes under which a private key is encrypted with a password.
enum class Type {
  PBE_MD2_DES_CBC = 72,
  PBES2 = 79,  ///< PBKDF2 with HMAC-SHA256, and AES-256-CBC.
  PBE_SHA1_3DES_CBC = 85,
};

/// The identifier of that name, whatever the case of its letters, or null.
const Oid* string2oid(std::string_view name);
/// The name of the identifier with these contents octets, or nothing.
std::string_view oid2string(ByteView contents);

}  // namespace JEXASNOID
}  // namespace jex
