#include "jexlyr/crypto/libcrypto.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "jexlyr/crypto/cached.h"
#include "jexlyr/crypto/library.h"
#include "jexlyr/crypto/params.h"

namespace jex {
namespace {

using Provider = Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload>;

/// The library context and what was fetched from it. Members are destroyed from the bottom up.
struct Context {
  Context() {
    // libcrypto reads the host's configuration once, whenever a call first happens to need it, into the
    // default context of that moment. That must be the host's context, so it cannot be left until we are in a
    // scope.
    {
      const LibcryptoScope hostScope(nullptr);
      OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    }
    const LibcryptoScope scope(library.get());
    standard.reset(OSSL_PROVIDER_load(library.get(), "default"));
    if (!standard) throwLibcryptoError(CryptoError::ProviderUnavailable);
    // Without this one, only the old password schemes are missing.
    legacy.reset(OSSL_PROVIDER_load(library.get(), "legacy"));
  }

  Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> library{allocated(OSSL_LIB_CTX_new())};
  Provider standard;
  Provider legacy;
  std::array<Cached<EVP_MD, EVP_MD_free>, kDigestCount> digests;
  Cached<EVP_CIPHER, EVP_CIPHER_free> aes256Cbc;
  std::array<Cached<EC_GROUP, EC_GROUP_free>, kCurveCount> groups;
  std::array<Cached<EVP_PKEY, EVP_PKEY_free>, kCurveCount> curveKeys;
};

/// Makes the context on first use, so that merely loading the library costs and changes nothing.
class ContextHolder {
 public:
  /// Has libcrypto register its exit handler now, which thereby runs after our destructors.
  ContextHolder() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); }
  ContextHolder(const ContextHolder&) = delete;
  ContextHolder& operator=(const ContextHolder&) = delete;

  /// The context is abandoned where freeing it would crash the host: after the host's own OPENSSL_cleanup(),
  /// and when other threads have used it, since libcrypto visits it once more when such a thread ends.
  ~ContextHolder() {
    const bool libcryptoRuns = OPENSSL_init_crypto(0, nullptr);
    if (libcryptoRuns && !shared_ && maker_ == std::this_thread::get_id()) return;
    abandoned = context_.release();
  }

  const Context& get() {
    if (!made_.load(std::memory_order_acquire)) make();
    if (maker_ != std::this_thread::get_id() && !shared_.load(std::memory_order_relaxed)) shared_ = true;
    return *context_;
  }

 private:
  void make() {
    const std::scoped_lock lock(mutex_);
    if (context_) return;
    context_ = std::make_unique<Context>();
    maker_ = std::this_thread::get_id();
    made_.store(true, std::memory_order_release);
  }

  static inline const Context* volatile abandoned = nullptr;  // Shows leak checkers that it is meant.

  std::mutex mutex_;
  std::atomic<bool> made_ = false;
  std::unique_ptr<Context> context_;
  std::thread::id maker_;
  std::atomic<bool> shared_ = false;
};

const std::shared_ptr<ContextHolder>& holder() {
  static const auto instance = std::make_shared<ContextHolder>();
  return instance;
}

const Context& context() { return holder()->get(); }

template <class T>
T* fetched(T* algorithm) {
  if (!algorithm) throwLibcryptoError(CryptoError::UnsupportedAlgorithm);
  return algorithm;
}

}  // namespace

JEXLYRGlobal::JEXLYRGlobal() : hold_(holder()) {}

OSSL_LIB_CTX* libraryContext() { return context().library.get(); }

LibcryptoScope::LibcryptoScope(OSSL_LIB_CTX* context)
    : previousErrno_(std::exchange(errno, 0)), previous_(OSSL_LIB_CTX_set0_default(context)) {
  ERR_set_mark();
}

LibcryptoScope::~LibcryptoScope() {
  ERR_pop_to_mark();
  OSSL_LIB_CTX_set0_default(previous_);
  if (errno != ENOMEM) errno = previousErrno_;
}

// The allocator's errno is the one sign that every path of libcrypto leaves. Its own "malloc failure" is also
// what it says of some malformed keys.
void throwIfOutOfMemory() {
  if (errno == ENOMEM) throw std::bad_alloc();
}

void throwLibcryptoError(CryptoError error, SourceLocation where) {
  throwIfOutOfMemory();
  throw JEXKRYException(error, JEXString(textOrEmpty(ERR_reason_error_string(ERR_peek_last_error()))), where);
}

const EVP_MD* cachedDigest(Digest digest) {
  return context().digests[static_cast<size_t>(digest)].get([&] {
    return Owned<EVP_MD, EVP_MD_free>(fetched(EVP_MD_fetch(libraryContext(), infoOf(digest).name, nullptr)));
  });
}

const EVP_CIPHER* cachedAes256Cbc() {
  return context().aes256Cbc.get([] {
    return Owned<EVP_CIPHER, EVP_CIPHER_free>(
        fetched(EVP_CIPHER_fetch(libraryContext(), "AES-256-CBC", nullptr)));
  });
}

const EC_GROUP* cachedGroup(const Curve& curve) {
  return context().groups[indexOf(curve)].get([&] {
    return Owned<EC_GROUP, EC_GROUP_free>(
        fetched(EC_GROUP_new_by_curve_name_ex(libraryContext(), nullptr, OBJ_sn2nid(curve.name))));
  });
}

EVP_PKEY* cachedCurveKey(const Curve& curve) {
  return context().curveKeys[indexOf(curve)].get([&] {
    return Params().text(OSSL_PKEY_PARAM_GROUP_NAME, curve.name).toKey("EC", EVP_PKEY_KEY_PARAMETERS);
  });
}

}  // namespace jex
