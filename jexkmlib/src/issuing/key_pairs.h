// New key pairs, of the kind that a signature code names.
#pragma once

#include "asn1/x509.h"
#include "jexkm/issuing.h"
#include "jexlyr/crypto/key.h"
#include "jexlyr/store/data_store.h"

namespace jex {

/// `bits` 0 is the kind's default. `parameters`, if given, are of the kind's own class (asn1/parameters.h)
/// and take the place of the size. Throws JEXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE for a refused RSA or EC
/// size.
JEXKRYKeyPair KMLYR_MakeKeyPair(const JEXKRYAlgorithmFactory* factory, JEXKM_SignatureAlgorithm code,
                                unsigned bits, const JEXASNObject* parameters = nullptr);

/// The same with the store's factory and its default parameters. Nothing is stored.
JEXKRYKeyPair makeKeyPairFor(const JEXDataStore& store, JEXKM_SignatureAlgorithm code, unsigned bits);

/// The public half of a pair that was made for the code, as a certificate or request carries it.
JEXASNSubjectPublicKeyInfo publicKeyInfoOf(const JEXKRYKeyPair& pair, JEXKM_SignatureAlgorithm code);

inline bool IsSupportedKeySize(int bits) { return bits > 0; }

}  // namespace jex
