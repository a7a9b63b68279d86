/*
 * Provides what the crypto tests share: AlgorithmIdentifiers in DER, buffers with one altered bit,
 * a factory holding a single provider, and key pairs that pass between the library and the openssl
 * tool as files. The file names are fixed, so a new pair replaces the one saved before it.
 */
#pragma once

#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"
#include "support/workspace.h"

namespace jex::test {

using namespace JEXASNOID;
using namespace JEXKRYUtility;

constexpr auto kP256 = "EC -pkeyopt ec_paramgen_curve:P-256";
constexpr auto kRsa1024 = "RSA -pkeyopt rsa_keygen_bits:1024";

/// The DER of an AlgorithmIdentifier with NULL parameters, as the library writes them all.
inline JEXBuffer identifier(const Oid& oid) {
  JEXASNAlgorithmID algorithm(oid);
  algorithm.parameters.set_null();
  return JEXASNUtility::getDEREncoding(algorithm);
}

// Flips the lowest bit, so the byte differs whatever it held: 0x04 becomes 0x05.
inline JEXBuffer withByteChanged(JEXBuffer bytes, size_t index) {
  bytes[index] ^= 1;
  return bytes;
}

inline JEXKRYCompositeAlgorithmFactory factoryWith(const JEXKRYAttachInfo& provider) {
  JEXKRYCompositeAlgorithmFactory factory;
  factory.attachImpl(provider);
  return factory;
}

/// Both of these leave the pair in key.der and public.der.
inline JEXKRYKeyPair opensslPair(const std::string& algorithm) {
  // key.pem stays behind, and later commands of the tests work on it.
  openssl("genpkey -algorithm " + algorithm + " -out key.pem");
  openssl("pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out key.der");
  openssl("pkey -in key.pem -pubout -outform DER -out public.der");
  return {JEXKRYKey::fromPublicKeyInfo(readBytes("public.der")),
          JEXKRYKey::fromPrivateKeyInfo(readBytes("key.der"))};
}

inline void save(const JEXKRYKeyPair& pair) {
  writeBytes("key.der", pair.getPrivateKey().getKeyBlob());
  writeBytes("public.der", pair.getPublicKey().getKeyBlob());
}

}  // namespace jex::test
