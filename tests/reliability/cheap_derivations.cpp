// Makes every key derivation of this test program run one iteration, whatever the count that it is given and
// that the files record. libcrypto still does the work, with all its allocations.

#include <dlfcn.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "fault.h"
#include "jexlyr/crypto/libcrypto.h"

namespace {

using jex::Owned;

// The first parameter is unnamed because it only lets the compiler deduce the signature. RTLD_NEXT
// looks the name up in the objects loaded after this one, so it finds libcrypto's function and not
// the replacement below, which would call itself.
template <class Function>
Function* original(Function&, const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

/// Of PBES2 with PBKDF2.
Owned<ASN1_TYPE, ASN1_TYPE_free> withOneIteration(const ASN1_TYPE* parameters) {
  // Decoding and encoding allocate too. Counted, they would shift the numbers of the uses that
  // belong to the flow under test.
  const jex::test::Fault::Pause pause;
  const Owned<PBE2PARAM, PBE2PARAM_free> scheme(
      static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), parameters)));
  const Owned<PBKDF2PARAM, PBKDF2PARAM_free> derivation(static_cast<PBKDF2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), scheme->keyfunc->parameter)));
  // Salt, key length and digest stay as they were recorded.
  ASN1_INTEGER_set(derivation->iter, 1);
  // The inner parameters must be packed back first, because the outer sequence below is encoded
  // from them.
  ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), derivation.get(), &scheme->keyfunc->parameter);
  // With nullptr as its target this makes a new value, which the caller owns. The parameters
  // passed in stay untouched.
  return Owned<ASN1_TYPE, ASN1_TYPE_free>(
      ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), scheme.get(), nullptr));
}

}  // namespace

int PKCS5_PBKDF2_HMAC(const char* password, int length, const unsigned char* salt, int saltLength,
                      int /*iterations*/, const EVP_MD* digest, int keyLength, unsigned char* key) {
  static auto* const derive = original(PKCS5_PBKDF2_HMAC, __func__);
  // The key differs from the one that the recorded count would give, so data encrypted in this
  // program decrypts only where the count is replaced as well.
  return derive(password, length, salt, saltLength, 1, digest, keyLength, key);
}

int PKCS12_key_gen_utf8_ex(const char* password, int length, unsigned char* salt, int saltLength, int purpose,
                           int /*iterations*/, int keyLength, unsigned char* key, const EVP_MD* digest,
                           OSSL_LIB_CTX* context, const char* properties) {
  static auto* const derive = original(PKCS12_key_gen_utf8_ex, __func__);
  return derive(password, length, salt, saltLength, purpose, 1, keyLength, key, digest, context, properties);
}

int EVP_PBE_CipherInit_ex(ASN1_OBJECT* scheme, const char* password, int length, ASN1_TYPE* parameters,
                          EVP_CIPHER_CTX* cipher, int direction, OSSL_LIB_CTX* context,
                          const char* properties) {
  static auto* const start = original(EVP_PBE_CipherInit_ex, __func__);
  // PBES2 gets its count inside the encoded parameters and not as an argument, so it has to be
  // changed there. Other schemes keep their parameters. The copy must live until the call below
  // returns.
  const auto cheap = OBJ_obj2nid(scheme) == NID_pbes2 ? withOneIteration(parameters) : nullptr;
  return start(scheme, password, length, cheap ? cheap.get() : parameters, cipher, direction, context,
               properties);
}
