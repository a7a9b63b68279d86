#include "support/derivation_meter.h"

#include <dlfcn.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <atomic>

#include "jexlyr/crypto/libcrypto.h"

namespace jex::test {
namespace {

std::atomic<size_t> derivations{0};
std::atomic<uint64_t> iterations{0};
/// A derivation that libcrypto makes inside another is not counted again.
thread_local int depth = 0;

class Counted {
 public:
  explicit Counted(uint64_t asked) {
    if (depth++ != 0) return;
    ++derivations;
    iterations += asked;
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { --depth; }
};

template <class Function>
Function* original(Function&, const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

uint64_t countOf(const ASN1_INTEGER* count) {
  uint64_t value = 0;
  return count && ASN1_INTEGER_get_uint64(&value, count) ? value : 0;
}

/// Of PBES2 with PBKDF2, and of the schemes whose parameters are a salt and a count; 0 for the others.
uint64_t iterationsOf(const ASN1_OBJECT* scheme, const ASN1_TYPE* parameters) {
  if (OBJ_obj2nid(scheme) != NID_pbes2) {
    const Owned<PBEPARAM, PBEPARAM_free> pbe(
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), parameters)));
    return pbe ? countOf(pbe->iter) : 0;
  }
  const Owned<PBE2PARAM, PBE2PARAM_free> pbes2(
      static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), parameters)));
  if (!pbes2 || OBJ_obj2nid(pbes2->keyfunc->algorithm) != NID_id_pbkdf2) return 0;
  const Owned<PBKDF2PARAM, PBKDF2PARAM_free> pbkdf2(static_cast<PBKDF2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter)));
  return pbkdf2 ? countOf(pbkdf2->iter) : 0;
}

}  // namespace

DerivationMeter::DerivationMeter() : start_{derivations, iterations} {}

Derivations DerivationMeter::read() const {
  return {derivations - start_.count, iterations - start_.iterations};
}

}  // namespace jex::test

using jex::test::Counted;

int PKCS5_PBKDF2_HMAC(const char* password, int length, const unsigned char* salt, int saltLength,
                      int iterations, const EVP_MD* digest, int keyLength, unsigned char* key) {
  static auto* const derive = jex::test::original(PKCS5_PBKDF2_HMAC, __func__);
  const Counted counted(static_cast<uint64_t>(iterations));
  return derive(password, length, salt, saltLength, iterations, digest, keyLength, key);
}

int PKCS12_key_gen_utf8_ex(const char* password, int length, unsigned char* salt, int saltLength, int purpose,
                           int iterations, int keyLength, unsigned char* key, const EVP_MD* digest,
                           OSSL_LIB_CTX* context, const char* properties) {
  static auto* const derive = jex::test::original(PKCS12_key_gen_utf8_ex, __func__);
  const Counted counted(static_cast<uint64_t>(iterations));
  return derive(password, length, salt, saltLength, purpose, iterations, keyLength, key, digest, context,
                properties);
}

int EVP_PBE_CipherInit_ex(ASN1_OBJECT* scheme, const char* password, int length, ASN1_TYPE* parameters,
                          EVP_CIPHER_CTX* cipher, int direction, OSSL_LIB_CTX* context,
                          const char* properties) {
  static auto* const start = jex::test::original(EVP_PBE_CipherInit_ex, __func__);
  const Counted counted(jex::test::iterationsOf(scheme, parameters));
  return start(scheme, password, length, parameters, cipher, direction, context, properties);
}
