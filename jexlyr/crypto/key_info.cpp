/*
 * Parses public and private keys into views of the caller's DER, and writes the same two outer
 * structures. KeyInfo::ofPublic() and ofPrivate() split the outer layer into an algorithm and the
 * key bytes; rsa(), fieldValue(), ecPrivate() and rawKey() parse those bytes anew on every call,
 * so an error inside a key surfaces only there. The views own nothing, so the DER must outlive a
 * KeyInfo and whatever is read from it.
 */
#include "jexlyr/crypto/key_info.h"

#include <bit>

#include "asn1/writer.h"
#include "jexlyr/crypto/params.h"

namespace jex {
namespace {

using Key = JEXKRYKey::Algorithm;

/// The sign is ignored, as old keys lack the zero that should precede a high bit.
ByteView takeNumber(JEXASNCBuffer& reader) {
  // Contents 00 00 C1 give C1, and a lone 00 gives an empty view, so callers test empty() for
  // zero. The size limit applies after the zeros are gone.
  ByteView number = reader.take_contents(AsnTag::Integer);
  while (!number.empty() && number[0] == 0) number = number.subspan(1);
  if (number.size() > kMaxNumberSize) throw JEXKRYException(CryptoError::InvalidKey, "number too long");
  return number;
}

/// Empty when the last byte is not wholly used, as no key's is.
ByteView takeWholeBytes(JEXASNCBuffer& reader) {
  // The first byte counts the unused bits at the end: 00 04 AB gives 04 AB, while 03 A8 gives an
  // empty view and no exception.
  const ByteView bits = reader.take_contents(AsnTag::BitString);
  return !bits.empty() && bits[0] == 0 ? bits.subspan(1) : ByteView();
}

Key algorithmOf(const AlgorithmView& identifier) {
  const KeyKind* kind = findKeyKind(identifier.oid);
  return kind ? kind->algorithm : Key::Unknown;
}

/// The size of the order in a SpecifiedECDomain (SEC 1, C.2).
unsigned specifiedCurveBits(ByteView parameters) {
  JEXASNCBuffer members = membersOf(parameters);
  for (const AsnTag tag : {AsnTag::Integer, AsnTag::Sequence, AsnTag::Sequence, AsnTag::OctetString}) {
    members.take(tag);
  }
  return bitLength(takeNumber(members));
}

unsigned measure(const KeyInfo& info) {
  switch (info.algorithm) {
    case Key::Unknown: return 0;
    case Key::RSA: return bitLength(info.rsa().modulus);
    case Key::DSA:
    case Key::DH: return bitLength(info.field().p);
    case Key::EC: {
      const Curve* curve = findCurve(info.identifier.parameters);
      return curve ? curve->bits : specifiedCurveBits(info.identifier.parameters);
    }
    default: return findKeyKind(info.algorithm)->fixedBits;
  }
}

void addIdentifier(DerWriter& writer, Key algorithm, ByteView parameters) {
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_oid(findKeyKind(algorithm)->oid);
    writer.add_encoded(parameters);
  });
}

}  // namespace

KeyInfo KeyInfo::ofPublic(ByteView der) {
  JEXASNCBuffer members = membersOf(der);
  const AlgorithmView identifier = AlgorithmView::take(members);
  const ByteView key = takeWholeBytes(members);
  members.expect_end();
  return {JEXKRYKey::Type::Public, algorithmOf(identifier), identifier, key};
}

KeyInfo KeyInfo::ofPrivate(ByteView der) {
  JEXASNCBuffer members = membersOf(der);
  // The version is read past without a look at its value. The two members after the key may be
  // absent, but must come in this order.
  members.take(AsnTag::Integer);
  const AlgorithmView identifier = AlgorithmView::take(members);
  const ByteView key = members.take_contents(AsnTag::OctetString);
  members.take_if(contextTag(0));  // attributes
  members.take_if(contextTag(1));  // publicKey
  members.expect_end();
  return {JEXKRYKey::Type::Private, algorithmOf(identifier), identifier, key};
}

RsaNumbers KeyInfo::rsa() const {
  JEXASNCBuffer members = membersOf(key);
  RsaNumbers numbers;
  // Only a private key starts with a version, and && keeps a public key from losing its modulus to
  // take_integer(). Version 0 means two primes.
  const bool twoPrimes = isPrivate() && members.take_integer() == 0;
  numbers.modulus = takeNumber(members);
  numbers.publicExponent = takeNumber(members);
  if (!isPrivate()) {
    members.expect_end();
    return numbers;
  }
  numbers.privateExponent = takeNumber(members);
  numbers.hasFactors = twoPrimes;
  // Further primes may follow the coefficient, so the end of a private key is not checked.
  for (ByteView* number :
       {&numbers.p.prime, &numbers.q.prime, &numbers.p.exponent, &numbers.q.exponent, &numbers.coefficient}) {
    *number = takeNumber(members);
    if (number->empty()) numbers.hasFactors = false;
  }
  return numbers;
}

FieldParameters FieldParameters::of(JEXKRYKey::Algorithm algorithm, ByteView der) {
  // Both PKCS #3 and X9.42 begin with p and g.
  JEXASNCBuffer members = membersOf(der);
  FieldParameters field;
  field.p = takeNumber(members);
  // DSA puts q between p and g. X9.42 puts it after g, where it is left unread, so the end is not
  // checked here either.
  if (algorithm == Key::DSA) field.q = takeNumber(members);
  field.g = takeNumber(members);
  return field;
}

ByteView KeyInfo::fieldValue() const {
  JEXASNCBuffer reader(key);
  const ByteView value = takeNumber(reader);
  reader.expect_end();
  return value;
}

const Curve& KeyInfo::curve() const {
  const Curve* named = findCurve(identifier.parameters);
  if (!named) throw JEXKRYException(CryptoError::InvalidKey, "not a named curve that we know");
  return *named;
}

EcPrivateNumbers KeyInfo::ecPrivate() const {
  JEXASNCBuffer members = membersOf(key);
  members.take(AsnTag::Integer);
  // The scalar is an octet string, not an INTEGER, so it keeps its leading zeros, and they count
  // towards the limit.
  EcPrivateNumbers numbers{members.take_contents(AsnTag::OctetString), {}};
  if (numbers.scalar.size() > kMaxNumberSize)
    throw JEXKRYException(CryptoError::InvalidKey, "number too long");
  // A curve given inside the key is skipped; curve() goes by the identifier.
  members.take_if(contextTag(0));
  if (const auto publicKey = members.take_if(contextTag(1))) {
    JEXASNCBuffer reader(publicKey->contents);
    numbers.point = takeWholeBytes(reader);
  }
  return numbers;
}

ByteView KeyInfo::rawKey() const {
  if (!identifier.parameters.empty()) throw JEXKRYException(CryptoError::InvalidKey, "unexpected parameters");
  if (!isPrivate()) return key;
  // A seed sits under [0]; the other private keys are an octet string inside the outer one, so a
  // second header has to come off.
  const bool seed = algorithm == Key::Dilithium || algorithm == Key::Kyber;
  JEXASNCBuffer reader(key);
  const ByteView bytes = reader.take_contents(seed ? contextTag(0) : AsnTag::OctetString);
  reader.expect_end();
  return bytes;
}

unsigned KeyInfo::bits() const {
  try {
    return measure(*this);
  } catch (const JEXException&) {
    return 0;
  }
}

// Needs a number without leading zeros: 01 00 01 gives 8 * 2 + 1 = 17, but 00 01 would give 8
// instead of 1.
unsigned bitLength(ByteView number) {
  return number.empty() ? 0 : static_cast<unsigned>(8 * (number.size() - 1) + std::bit_width(number[0]));
}

JEXBuffer encodePublicKeyInfo(JEXKRYKey::Algorithm algorithm, ByteView parameters, ByteView key) {
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    addIdentifier(writer, algorithm, parameters);
    writer.add_bit_string(key);
  });
  return der;
}

JEXBuffer encodePrivateKeyInfo(JEXKRYKey::Algorithm algorithm, ByteView parameters, ByteView key) {
  JEXBuffer der = JEXBuffer::secret();
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    // Version 0 goes with a structure that has no publicKey member.
    writer.add_integer(0);
    addIdentifier(writer, algorithm, parameters);
    writer.add(AsnTag::OctetString, key);
  });
  return der;
}

}  // namespace jex
