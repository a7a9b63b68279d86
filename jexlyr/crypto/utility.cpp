// RSA encryption, and random data.
#include "jexlyr/crypto/utility.h"

#include <openssl/rand.h>

#include "jexlyr/crypto/key_material.h"

namespace jex::JEXKRYUtility {
namespace {

void requireRsa(const JEXKRYKey& key, JEXKRYKey::Type type) {
  if (key.getType() != type) throw JEXKRYException(CryptoError::InvalidKey, "the wrong half of a key pair");
  if (key.getAlgorithm() != JEXKRYKey::Algorithm::RSA)
    throw JEXKRYException(CryptoError::KeyAlgorithmMismatch);
}

/// libcrypto's default padding is that of PKCS #1 v1.5.
JEXBuffer applyRsa(const JEXKRYKey& key, ByteView input, decltype(EVP_PKEY_encrypt_init)* start,
                   decltype(EVP_PKEY_encrypt)* apply, CryptoError error) {
  // `start` and `apply` must belong to the same operation, as the context is initialised by one
  // and used by the other.
  const LibcryptoScope scope;
  EVP_PKEY* pkey = key.material().pkey();
  const PkeyContext context = contextFor(pkey);
  // The modulus size bounds both directions. With 2048 bits a ciphertext is 256 bytes, and a
  // plaintext at most 245, as the padding takes 11; the buffer is then cut to fit.
  JEXBuffer output(EVP_PKEY_get_size(pkey));
  // Marked before libcrypto writes to it, so the plaintext is covered from its first byte, even if
  // a later step throws.
  if (key.getType() == JEXKRYKey::Type::Private) output.setSensitiveData();
  size_t size = output.size();
  require(start(context.get()), error);
  require(apply(context.get(), output.data(), &size, input.data(), input.size()), error);
  output.resize(size);
  return output;
}

}  // namespace

JEXBuffer encryptData_RSAPKCS(const JEXKRYKey& publicKey, ByteView data, Factory factory) {
  requireSoftware(factory);
  requireRsa(publicKey, JEXKRYKey::Type::Public);
  return applyRsa(publicKey, data, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, CryptoError::Encryption);
}

JEXBuffer decryptData_RSAPKCS(const JEXKRYKey& privateKey, ByteView ciphertext, Factory factory) {
  requireSoftware(factory);
  requireRsa(privateKey, JEXKRYKey::Type::Private);
  if (const ExternalKey* external = privateKey.getExternalKey()) {
    JEXBuffer plaintext = external->decrypt(ciphertext);
    // The token's result arrives in a buffer that applyRsa() never saw, so it is marked here.
    plaintext.setSensitiveData();
    return plaintext;
  }
  return applyRsa(privateKey, ciphertext, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, CryptoError::Decryption);
}

JEXBuffer generateRandomData(size_t length, ByteView seed, Factory factory) {
  constexpr unsigned kStrength = 256;

  requireSoftware(factory);
  JEXBuffer bytes = JEXBuffer::secret();
  bytes.resize(length);
  const LibcryptoScope scope;
  // Borrowed from the library context, so it must not be freed.
  EVP_RAND_CTX* generator = RAND_get0_private(libraryContext());
  // `seed` is mixed in as additional input and does not replace the generator's own state: the
  // same seed gives different bytes each time.
  require(
      generator && EVP_RAND_generate(generator, bytes.data(), length, kStrength, 0, seed.data(), seed.size()),
      CryptoError::Random);
  return bytes;
}

}  // namespace jex::JEXKRYUtility
