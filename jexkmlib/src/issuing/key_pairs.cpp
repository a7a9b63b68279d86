/*
 * Generates key pairs for a signature code and turns the public half into the form that
 * certificates and requests carry. The code is first mapped to a kind, which gives the algorithm,
 * the default size and whether the key is for PSS only. makeKeyPairFor looks up the store's
 * default DSA or DH parameters and leaves the generation to KMLYR_MakeKeyPair; the pair's public
 * key then goes through publicKeyInfoOf with the same code.
 */
#include "issuing/key_pairs.h"

#include <algorithm>

#include "issuing/blob_reading.h"
#include "issuing/signature_codes.h"
#include "jexlyr/crypto/utility.h"
#include "runtime/frame.h"

namespace jex {
namespace {

using Key = JEXKRYKey::Algorithm;

constexpr unsigned kMinRsaBits = 512;
constexpr unsigned kMaxRsaBits = 4096;
/// P-256, P-384 and P-521.
constexpr unsigned kEcBits[] = {256, 384, 512};

// Both RSA bounds are inclusive: 4096 passes and 4097 is refused. An EC size must equal a list
// entry, so 512 passes and 521 is refused. Other algorithms are not limited here.
bool isSizeRefused(Key algorithm, unsigned bits) {
  if (algorithm == Key::RSA) return bits < kMinRsaBits || bits > kMaxRsaBits;
  return algorithm == Key::EC && std::ranges::count(kEcBits, bits) == 0;
}

template <class Parameters>
const Parameters& as(const JEXASNObject* parameters) {
  // A reference cast throws std::bad_cast for parameters of another class. The pointer must not be
  // null, so the callers test it first.
  return dynamic_cast<const Parameters&>(*parameters);
}

template <class ParameterSet>
ParameterSet givenOrFirst(const JEXASNObject* parameters) {
  ParameterSet set;
  // Without parameters the set is number 0; `bits` has no influence on these kinds.
  set.set_value(parameters ? as<ParameterSet>(parameters).get_value() : 0);
  return set;
}

}  // namespace

JEXKRYKeyPair KMLYR_MakeKeyPair(const JEXKRYAlgorithmFactory* factory, JEXKM_SignatureAlgorithm code,
                                unsigned bits, const JEXASNObject* parameters) {
  using namespace JEXKRYUtility;
  const JEXTraceScope scope("KMLYR_MakeKeyPair()");
  const NewKeyKind kind = newKeyKindOf(code);
  if (bits == 0) bits = kind.defaultBits;
  // Checked once 0 has become the default, and also when parameters are given: a refused EC size
  // throws even if parameters would have replaced it.
  if (isSizeRefused(kind.algorithm, bits)) throw JEXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE;

  switch (kind.algorithm) {
    case Key::DSA:
      return parameters ? generateKeyPair_DSA(as<JEXASNDssParms>(parameters), factory)
                        : generateKeyPair_DSA(bits, factory);
    case Key::DH:
      return parameters ? generateKeyPair_DH(as<JEXASNDHParms>(parameters), factory)
                        : generateKeyPair_DH(bits, factory);
    case Key::EC:
      return parameters ? generateKeyPair_ECDSA(as<JEXASNECParameters>(parameters), factory)
                        : generateKeyPair_ECDSA(bits, factory);
    case Key::Dilithium:
      return generateKeyPair_Dilithium(givenOrFirst<JEXASNDilithiumParms>(parameters), factory);
    case Key::Kyber: return generateKeyPair_Kyber(givenOrFirst<JEXASNKyberParms>(parameters), factory);
    default: return generateKeyPair_RSA(bits, factory);
  }
}

JEXKRYKeyPair makeKeyPairFor(const JEXDataStore& store, JEXKM_SignatureAlgorithm code, unsigned bits) {
  const Key algorithm = newKeyKindOf(code).algorithm;
  // Both objects have to live until the final call, since `parameters` may point to one of them. A
  // failed lookup is no error: the pointer stays null and `bits` decides.
  JEXASNDssParms dsa;
  JEXASNDHParms dh;
  const JEXASNObject* parameters = nullptr;
  if (algorithm == Key::DSA && KMLYR_GetDSAParms(store, JEXKM_DEFAULT_DSA_PARAMETERS, dsa) == JEXKM_OK) {
    parameters = &dsa;
  } else if (algorithm == Key::DH &&
             KMLYR_GetDiffieHellmanParms(store, JEXKM_DEFAULT_DH_PARAMETERS, dh) == JEXKM_OK) {
    parameters = &dh;
  }
  return KMLYR_MakeKeyPair(store.getAlgorithmFactory(), code, bits, parameters);
}

JEXASNSubjectPublicKeyInfo publicKeyInfoOf(const JEXKRYKeyPair& pair, JEXKM_SignatureAlgorithm code) {
  JEXASNSubjectPublicKeyInfo info;
  JEXKRYUtility::convertPublicKey(pair.getPublicKey(), info);
  // Without the NULL parameters of an RSA key: RFC 4055, 3.1 forbids them here, and others refuse such a key.
  if (newKeyKindOf(code).pssOnly) info.algorithm = JEXASNAlgorithmID(JEXASNOID::VALUE_RSASSAPSSSignature);
  return info;
}

}  // namespace jex
