/*
 * Decides who generates a key pair and under which policy. The generateKeyPair_ functions turn
 * their arguments into a KeySpec and give it to the caller's factory or, when that is null, to a
 * composite factory with the plain software provider, made for that one call. A composite factory
 * applies the FIPS size limit first and then asks its providers in turn. The digest makers follow
 * the same policy.
 */
#include "jexlyr/crypto/factory.h"

#include "asn1/utility.h"
#include "jexlyr/crypto/key_info.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using Key = JEXKRYKey::Algorithm;

// No policy means no software provider to do the work, so the answer is null, just as for a digest
// that the policy refuses.
std::unique_ptr<JEXKRYDigestAlgorithm> digestIfOffered(std::optional<CryptoPolicy> policy, Digest digest) {
  return policy && allows(*policy, digest) ? JEXKRYDigestAlgorithm::make(digest) : nullptr;
}

bool fipsAllows(const KeySpec& spec) {
  constexpr unsigned kMinModulusBits = 2048;

  // The limit concerns a modulus, so keys of other algorithms pass whatever their size.
  if (spec.algorithm != Key::RSA && spec.algorithm != Key::DSA && spec.algorithm != Key::DH) return true;
  // When there are parameters, bits is ignored, as generateWith() leaves it at 0, and the length
  // of p decides: 1024 bits are refused, 2048 pass.
  if (spec.parameters.empty()) return spec.bits >= kMinModulusBits;
  return bitLength(FieldParameters::of(spec.algorithm, spec.parameters).p) >= kMinModulusBits;
}

JEXKRYKeyPair generate(const KeySpec& spec, const JEXKRYAlgorithmFactory* factory) {
  if (factory) return factory->generateKeyPair(spec);
  JEXKRYCompositeAlgorithmFactory software;
  software.attachImpl(JEXKRYAttachInfo::SOFTWARE());
  return software.generateKeyPair(spec);
}

JEXKRYKeyPair generateWith(Key algorithm, const JEXASNObject& parameters,
                           const JEXKRYAlgorithmFactory* factory) {
  // KeySpec only views the encoding. The temporary lives until generate() returns; a spec kept in
  // a variable would outlast it and be left with a dangling view.
  return generate({algorithm, 0, JEXASNUtility::getDEREncoding(parameters)}, factory);
}

// Only set 0 is accepted, so the KeySpec needs neither a size nor parameters.
JEXKRYKeyPair generateInSet(Key algorithm, const JEXASNInteger& set, const JEXKRYAlgorithmFactory* factory) {
  if (set.get_value() != 0) throw JEXKRYException(CryptoError::InvalidParameters, "unknown parameter set");
  return generate({algorithm}, factory);
}

}  // namespace

std::unique_ptr<JEXKRYDigestAlgorithm> JEXKRYAlgorithmFactory::makeDigestAlgorithm_SHA1() const {
  return digestIfOffered(policy(), Digest::Sha1);
}

std::unique_ptr<JEXKRYDigestAlgorithm> JEXKRYAlgorithmFactory::makeDigestAlgorithm_MD5() const {
  return digestIfOffered(policy(), Digest::Md5);
}

std::unique_ptr<JEXKRYDigestAlgorithm> JEXKRYAlgorithmFactory::makeDigestAlgorithm_MD2() const {
  return digestIfOffered(policy(), Digest::Md2);
}

void JEXKRYCompositeAlgorithmFactory::attachImpl(const JEXKRYAttachInfo& info) {
  // The provider is made before the list is touched, so a throw from makeProvider() leaves the
  // list as it was.
  providers_.push_back(info.makeProvider());
}

std::unique_ptr<JEXKRYAlgorithmFactory> JEXKRYCompositeAlgorithmFactory::clone() const {
  // The clone shares the providers but has its own list: attaching to one factory later does not
  // affect the other.
  return std::make_unique<JEXKRYCompositeAlgorithmFactory>(*this);
}

// The first provider with a policy settles it: if one with Plain stands before one with Fips, the
// factory works as Plain.
std::optional<CryptoPolicy> JEXKRYCompositeAlgorithmFactory::policy() const {
  for (const auto& provider : providers_) {
    if (const auto policy = provider->policy()) return policy;
  }
  return std::nullopt;
}

JEXKRYKeyPair JEXKRYCompositeAlgorithmFactory::generateKeyPair(const KeySpec& spec) const {
  // Checked before any provider is asked, so the limit also binds those without a policy of their
  // own. A factory with no policy at all skips it.
  if (policy() == CryptoPolicy::Fips && !fipsAllows(spec)) {
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "key size refused in FIPS mode");
  }
  for (const auto& provider : providers_) {
    // Only an empty answer leads to the next provider; an exception ends the search.
    if (auto pair = provider->generateKeyPair(spec)) return std::move(*pair);
  }
  throw JEXKRYException(CryptoError::ProviderUnavailable, JEXKRYKey::dumpAlgorithm(spec.algorithm));
}

CryptoPolicy policyOf(const JEXKRYAlgorithmFactory* factory) {
  const std::optional<CryptoPolicy> policy = factory ? factory->policy() : CryptoPolicy::Plain;
  if (!policy) throw JEXKRYException(CryptoError::ProviderUnavailable);
  return *policy;
}

namespace JEXKRYUtility {

JEXKRYKeyPair generateKeyPair_RSA(unsigned bits, Factory factory) {
  return generate({Key::RSA, bits}, factory);
}

JEXKRYKeyPair generateKeyPair_DSA(unsigned bits, Factory factory) {
  return generate({Key::DSA, bits}, factory);
}

JEXKRYKeyPair generateKeyPair_DSA(const JEXASNDssParms& parameters, Factory factory) {
  return generateWith(Key::DSA, parameters, factory);
}

JEXKRYKeyPair generateKeyPair_ECDSA(unsigned bits, Factory factory) {
  // The size merely selects a row of the curve table. What travels on is the curve's identifier as
  // parameters, with bits left at 0.
  const Curve* curve = findCurveOfSize(bits);
  if (!curve) throw JEXKRYException(CryptoError::InvalidParameters, "no curve of that size");
  return generateWith(Key::EC, JEXASNObjectID(curve->oid), factory);
}

JEXKRYKeyPair generateKeyPair_ECDSA(const JEXASNECParameters& namedCurve, Factory factory) {
  return generateWith(Key::EC, namedCurve, factory);
}

JEXKRYKeyPair generateKeyPair_DH(unsigned bits, Factory factory) {
  return generate({Key::DH, bits}, factory);
}

JEXKRYKeyPair generateKeyPair_DH(const JEXASNDHParms& parameters, Factory factory) {
  return generateWith(Key::DH, parameters, factory);
}

JEXKRYKeyPair generateKeyPair_Dilithium(const JEXASNDilithiumParms& parameters, Factory factory) {
  return generateInSet(Key::Dilithium, parameters, factory);
}

JEXKRYKeyPair generateKeyPair_Kyber(const JEXASNKyberParms& parameters, Factory factory) {
  return generateInSet(Key::Kyber, parameters, factory);
}

}  // namespace JEXKRYUtility
}  // namespace jex
