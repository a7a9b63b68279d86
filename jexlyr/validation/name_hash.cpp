/*
 * Walks the DER of a Name through its RDNs and their attributes down to types and values, and
 * folds the characters into a 32-bit hash. What cannot be read ends the walk at its level, and the
 * hash then covers what came before.
 */
#include "jexlyr/validation/name_hash.h"

#include <bit>

#include "asn1/reader.h"
#include "asn1/strings.h"
#include "base/byte_cursor.h"

namespace jex {
namespace {

constexpr uint8_t kLeastUtf8Lead = 0xC0;

// FNV-1a.
constexpr NameHash kOffsetBasis = 2166136261;
constexpr NameHash kPrime = 16777619;
constexpr NameHash mix(NameHash hash, uint32_t value) { return (hash ^ value) * kPrime; }

/// Calls `visit` with each value inside `outer`, as far as they can be read.
template <class Visit>
void forEachValue(const AsnElement& outer, Visit visit) {
  JEXASNCBuffer reader(outer.contents);
  AsnElement element;
  while (!reader.at_end() && reader.read(element) == AsnStatus::Ok) visit(element);
}

NameHash mixCharacter(NameHash hash, uint32_t character) {
  // Attribute types pass through here too: of the bytes 55 04 03 only 55 counts, and it is lowered
  // to 75.
  if (character <= ' ') return hash;
  return mix(hash, character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
}

/// Mixes in the code points, whatever their encoding.
NameHash mixValue(NameHash hash, const AsnElement& value) {
  const size_t width = value.tag == AsnTag::UniversalString ? 4 : value.tag == AsnTag::BmpString ? 2 : 1;
  ByteCursor units(value.contents);
  while (const auto unit = units.takeNumber(width)) {
    auto character = static_cast<uint32_t>(*unit);
    if (value.tag == AsnTag::Utf8String && character >= kLeastUtf8Lead) {
      // Keeps the payload bits of the lead byte. For C3 A9, two leading ones give the mask 1F,
      // which leaves 03; the continuation makes it E9, the same code point as in a BMPString.
      character &= 0xFFU >> (std::countl_one(static_cast<uint8_t>(character)) + 1);
      for (auto next = units.peek(); next && continuesUtf8Character(*next); next = units.peek()) {
        character = withUtf8Continuation(character, *next);
        units.skip(1);
      }
    }
    hash = mixCharacter(hash, character);
  }
  return hash;
}

}  // namespace

NameHash hashName(ByteView name) noexcept {
  NameHash hash = kOffsetBasis;
  AsnElement rdns;
  if (JEXASNCBuffer(name).read(rdns) != AsnStatus::Ok) return hash;
  forEachValue(rdns, [&](const AsnElement& rdn) {
    // A sum does not depend on the order of the attributes, whereas mix() below keeps that of the
    // RDNs.
    NameHash sum = 0;
    forEachValue(rdn, [&](const AsnElement& attribute) {
      NameHash typeAndValue = kOffsetBasis;
      forEachValue(attribute, [&](const AsnElement& part) { typeAndValue = mixValue(typeAndValue, part); });
      sum += typeAndValue;
    });
    hash = mix(hash, sum);
  });
  return hash;
}

}  // namespace jex
