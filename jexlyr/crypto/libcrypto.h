// How the companion uses libcrypto as a guest in its host's process. Not for the product to include.
#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "base/exception.h"

namespace jex {

/// Our own context, with the default and legacy providers. A static object that frees libcrypto's objects
/// must be constructed after the first call.
OSSL_LIB_CTX* libraryContext();

/// Put one around every use of libcrypto. While it lives, `context` is this thread's default, for the calls
/// that take none; afterwards the host's default context and error queue are as they were. Scopes may nest.
class LibcryptoScope {
 public:
  explicit LibcryptoScope(OSSL_LIB_CTX* context = libraryContext());
  LibcryptoScope(const LibcryptoScope&) = delete;
  LibcryptoScope& operator=(const LibcryptoScope&) = delete;
  ~LibcryptoScope();

 private:
  int previousErrno_;
  OSSL_LIB_CTX* previous_;
};

/// Throws std::bad_alloc if an allocation has failed within the innermost LibcryptoScope. Call it before
/// taking libcrypto's "no" for a verdict: libcrypto often reports lack of memory as bad input, or not at all.
void throwIfOutOfMemory();

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};

/// Owns an object of libcrypto: `Owned<X509, X509_free>`.
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

using BigNumber = Owned<BIGNUM, BN_clear_free>;
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

/// For the result of a call that fails only when memory is short.
template <class T>
T* allocated(T* object) {
  if (!object) throw std::bad_alloc();
  return object;
}

/// Throws JEXKRYException with libcrypto's latest reason as its message, or std::bad_alloc if memory ran
/// out.
[[noreturn]] void throwLibcryptoError(CryptoError error, SourceLocation where = SourceLocation::current());

/// For the result of a call that answers a positive number on success.
inline void require(int result, CryptoError error, SourceLocation where = SourceLocation::current()) {
  if (result <= 0) throwLibcryptoError(error, where);
}

}  // namespace jex
