// Objects of libcrypto that are made on first use and then kept. Call these inside a LibcryptoScope.
#pragma once

#include <openssl/ec.h>

#include <atomic>

#include "jexlyr/crypto/algorithms.h"
#include "jexlyr/crypto/libcrypto.h"

namespace jex {

/// Safe from any thread without a lock: of two that make the object at once, one throws its own away.
template <class T, auto Free>
class Cached {
 public:
  Cached() = default;
  Cached(const Cached&) = delete;
  Cached& operator=(const Cached&) = delete;
  ~Cached() { const Owned<T, Free> last(object_.load()); }

  /// `make` answers an Owned<T, Free>, or throws.
  template <class Make>
  T* get(const Make& make) const {
    T* known = object_.load(std::memory_order_acquire);
    if (known) return known;
    Owned<T, Free> made = make();
    return object_.compare_exchange_strong(known, made.get()) ? made.release() : known;
  }

 private:
  mutable std::atomic<T*> object_ = nullptr;
};

// These live as long as the library context.

/// Any digest but MD2.
const EVP_MD* cachedDigest(Digest digest);
const EVP_CIPHER* cachedAes256Cbc();
const EC_GROUP* cachedGroup(const Curve& curve);
/// A key that holds the curve and nothing else. Copying it is much cheaper than building the curve anew.
EVP_PKEY* cachedCurveKey(const Curve& curve);

}  // namespace jex
