/*
 * Hashes a list of byte strings as one through OpenSSL's EVP interface. Both kinds of output share
 * the absorbing step and differ only in the final call, which fills a buffer already marked
 * sensitive.
 */
#include "jexlyr/crypto/pq/hash.h"

namespace jex::pq {
namespace {

// The state comes back unfinished, for the caller to finalize once.
auto absorb(const EVP_MD* algorithm, Concatenation input) {
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> state(allocated(EVP_MD_CTX_new()));
  if (!EVP_DigestInit_ex2(state.get(), algorithm, nullptr)) throw JEXKRYException(CryptoError::DigestStart);
  for (const ByteView bytes : input) {
    if (!EVP_DigestUpdate(state.get(), bytes.data(), bytes.size()))
      throw JEXKRYException(CryptoError::Digest);
  }
  return state;
}

JEXBuffer secretZeros(size_t size) {
  JEXBuffer bytes(size);
  bytes.setSensitiveData();
  return bytes;
}

}  // namespace

Hash::Hash(OSSL_LIB_CTX* library, const char* name) : algorithm_(EVP_MD_fetch(library, name, nullptr)) {
  if (!algorithm_) throw JEXKRYException(CryptoError::DigestStart, name);
}

JEXBuffer Hash::digest(Concatenation input) const {
  JEXBuffer output = secretZeros(EVP_MD_get_size(algorithm_.get()));
  if (!EVP_DigestFinal_ex(absorb(algorithm_.get(), input).get(), output.data(), nullptr)) {
    throw JEXKRYException(CryptoError::Digest);
  }
  return output;
}

JEXBuffer Hash::expand(Concatenation input, size_t size) const {
  JEXBuffer output = secretZeros(size);
  if (!EVP_DigestFinalXOF(absorb(algorithm_.get(), input).get(), output.data(), size)) {
    throw JEXKRYException(CryptoError::Digest);
  }
  return output;
}

// Only a reference to `shake` is kept, so it must outlive the stream. `expectedSize` must exceed
// 0, as next() grows the output by doubling the position.
ShakeStream::ShakeStream(const Hash& shake, Concatenation input, size_t expectedSize)
    : shake_(shake), output_(shake.expand(input, expectedSize)) {
  // Kept for next() to hash again: with 840 bytes expected, the 841st read asks for 1680.
  for (const ByteView bytes : input) input_.append(bytes);
}

}  // namespace jex::pq
