// The tables of the algorithms that the provider knows, and the reading of their identifiers.
#pragma once

#include <span>

#include "asn1/oid.h"
#include "asn1/reader.h"
#include "jexlyr/crypto/external_key.h"
#include "jexlyr/crypto/factory.h"

namespace jex {

/// An AlgorithmIdentifier, as views.
struct AlgorithmView {
  ByteView oid;         ///< The contents octets.
  ByteView parameters;  ///< The whole encoding; empty when absent.

  static AlgorithmView take(JEXASNCBuffer& reader);
  static AlgorithmView of(ByteView der);

  bool is(const Oid& other) const { return other.matches(oid); }
  /// False when they are absent or NULL.
  bool hasParameters() const;
};

/// A reader of the members of the SEQUENCE that fills `der`.
JEXASNCBuffer membersOf(ByteView der);

struct DigestInfo {
  Digest digest;
  Oid oid;
  const char* name;  ///< libcrypto's.
  size_t size;
  bool approved;  ///< By the FIPS policy.
};
constexpr size_t kDigestCount = static_cast<size_t>(Digest::Sha3_512) + 1;
const DigestInfo& infoOf(Digest digest);
bool allows(CryptoPolicy policy, Digest digest);

struct KeyKind {
  JEXKRYKey::Algorithm algorithm;
  Oid oid;
  const char* name;        ///< Also libcrypto's, where it knows the algorithm.
  unsigned fixedBits = 0;  ///< Where all keys have one size.
};
/// The row under which we write keys of that algorithm; null for Unknown.
const KeyKind* findKeyKind(JEXKRYKey::Algorithm algorithm);
const KeyKind* findKeyKind(ByteView oid);

struct Curve {
  Oid oid;
  const char* name;  ///< libcrypto's.
  unsigned bits;
  unsigned askedForAs = 0;  ///< The key size by which callers choose it.

  size_t coordinateSize() const { return bytesForBits(bits); }
  /// SEC 1, 2.3.3: the byte 04, then both coordinates.
  size_t uncompressedPointSize() const { return 1 + 2 * coordinateSize(); }
};
constexpr size_t kCurveCount = 9;
size_t indexOf(const Curve& curve);
/// From the DER of ECParameters. Null unless they name a curve that we know.
const Curve* findCurve(ByteView parameters);
const Curve* findCurveOfSize(unsigned askedFor);
/// All that we know, in the order of indexOf().
std::span<const Curve, kCurveCount> knownCurves();

/// Throws CryptoError::UnsupportedAlgorithm for an identifier that is not of a signature we know,
/// CryptoError::InvalidParameters or an AsnStatus for its parameters.
SignatureMethod signatureMethodOf(const AlgorithmView& algorithm);
/// Null when keys of that algorithm have none.
const Oid* findUsualSignature(JEXKRYKey::Algorithm algorithm);

}  // namespace jex
