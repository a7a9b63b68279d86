// What a signature code stands for: an algorithm identifier, and the kind of key that is made for it.
#pragma once

#include "asn1/x509.h"
#include "jexkm/issuing.h"
#include "jexlyr/crypto/key.h"

namespace jex {

/// The code of the calls that take none: SHA-256 in FIPS mode, else MD5, with RSA.
JEXKM_SignatureAlgorithm defaultSignatureCode();

/// Fills a new identifier. `key` is read for JEXKM_SIG_BY_KEY only, and may otherwise be null. Answers
/// JEXKM_OK or JEXKM_ERR_SIGNATURE_ALGORITHM.
[[nodiscard]] int setAlgId(JEXKM_SignatureAlgorithm code, const JEXKRYKey* key, JEXASNAlgorithmID& algorithm);

/// The same, throwing the code of a failure.
JEXASNAlgorithmID signatureAlgorithmOf(JEXKM_SignatureAlgorithm code, const JEXKRYKey& key);

/// The same for a key whose public half is known to others as `publicKey`. If that is for RSASSA-PSS only,
/// JEXKM_SIG_BY_KEY chooses that scheme, and a code of any other throws JEXKM_ERR_CRYPTO_ALGORITHM.
JEXASNAlgorithmID signatureAlgorithmOf(JEXKM_SignatureAlgorithm code, const JEXKRYKey& key,
                                       const JEXASNSubjectPublicKeyInfo& publicKey);

struct NewKeyKind {
  JEXKRYKey::Algorithm algorithm;
  unsigned defaultBits = 0;
  bool pssOnly = false;  ///< The public key carries the identifier of RSASSA-PSS.
};

/// RSA for an undefined code.
NewKeyKind newKeyKindOf(JEXKM_SignatureAlgorithm code);

/// The kind of key, unable to sign, whose requests name this in place of a signature algorithm; Unknown for
/// every true signature algorithm.
JEXKRYKey::Algorithm unsignedKindOf(const JEXASNAlgorithmID& algorithm);

}  // namespace jex
