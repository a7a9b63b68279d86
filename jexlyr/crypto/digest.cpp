/*
 * Computes digests, HMAC-SHA256 and PBKDF2 with libcrypto, and MD2 with a library of its own
 * behind the same interface. Streamed digests keep one context and restart it after each result,
 * while the one-shot functions hand over all their data in a single call. The cached digest
 * objects may only be asked for inside a LibcryptoScope, so one is opened before each use of them.
 */
#include "jexlyr/crypto/digest.h"

#include <md2.h>

#include "base/memory.h"
#include "jexlyr/crypto/cached.h"
#include "jexlyr/crypto/params.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using MacContext = Owned<EVP_MAC_CTX, EVP_MAC_CTX_free>;

/// libcrypto is built without MD2.
class Md2Digest final : public JEXKRYDigestAlgorithm {
 public:
  Md2Digest() { digestInit(); }
  // The state can still hold bytes of the message, so it is cleared before its memory is given
  // back.
  ~Md2Digest() override { jex_memset(&state_, 0, sizeof state_); }

  void digestInit() override { MD2Init(&state_); }

  void digestUpdate(ByteView data) override {
    constexpr size_t kMaxPiece = 1 << 30;  // MD2Update() counts in 32 bits.
    // A span of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. Empty data makes no call at all.
    while (!data.empty()) {
      const size_t size = std::min(data.size(), kMaxPiece);
      MD2Update(&state_, data.data(), static_cast<unsigned>(size));
      data = data.subspan(size);
    }
  }

  JEXBuffer digestFinal() override {
    JEXBuffer digest(MD2_DIGEST_LENGTH);
    MD2Final(digest.data(), &state_);
    digestInit();
    return digest;
  }

 private:
  MD2_CTX state_{};
};

class LibcryptoDigest final : public JEXKRYDigestAlgorithm {
 public:
  // Members are built before the body runs, so digestInit() finds both digest_ and the context in
  // place.
  explicit LibcryptoDigest(Digest digest) : digest_(digest) { digestInit(); }

  // Works on a fresh context and on a used one alike; data that was added but not finished is
  // dropped.
  void digestInit() override {
    const LibcryptoScope scope;
    require(EVP_DigestInit_ex2(state_.get(), cachedDigest(digest_), nullptr), CryptoError::DigestStart);
  }

  void digestUpdate(ByteView data) override {
    const LibcryptoScope scope;
    require(EVP_DigestUpdate(state_.get(), data.data(), data.size()), CryptoError::Digest);
  }

  JEXBuffer digestFinal() override {
    const LibcryptoScope scope;
    // EVP_DigestFinal_ex() is given no place to report a length and writes the whole digest, so
    // the size in the table must be the true one.
    JEXBuffer digest(infoOf(digest_).size);
    require(EVP_DigestFinal_ex(state_.get(), digest.data(), nullptr), CryptoError::Digest);
    digestInit();
    return digest;
  }

 private:
  Digest digest_;
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> state_{allocated(EVP_MD_CTX_new())};
};

// The output needs room for the whole digest, and MD2 must be handled before this is called, since
// cachedDigest() does not serve it.
void digestInto(uint8_t* output, Digest digest, ByteView data) {
  const LibcryptoScope scope;
  require(EVP_Digest(data.data(), data.size(), output, nullptr, cachedDigest(digest), nullptr),
          CryptoError::Digest);
}

/// libcrypto takes a null pointer for a missing argument, not for an empty one.
const uint8_t* nonNull(ByteView bytes) { return bytes.empty() ? asBytes("").data() : bytes.data(); }

}  // namespace

std::unique_ptr<JEXKRYDigestAlgorithm> JEXKRYDigestAlgorithm::make(Digest digest) {
  if (digest == Digest::Md2) return std::make_unique<Md2Digest>();
  return std::make_unique<LibcryptoDigest>(digest);
}

JEXBuffer digestOf(Digest digest, ByteView data) {
  if (digest == Digest::Md2) {
    Md2Digest md2;
    md2.digestUpdate(data);
    return md2.digestFinal();
  }
  JEXBuffer value(infoOf(digest).size);
  digestInto(value.data(), digest, data);
  return value;
}

Sha256Value sha256(ByteView data) {
  Sha256Value value;
  digestInto(value.data(), Digest::Sha256, data);
  return value;
}

// Copies of HmacSha256 share this one context. It is const after the constructor, and data goes
// only into duplicates of it.
struct HmacSha256::Keyed {
  MacContext state;
};

HmacSha256::HmacSha256(ByteView key) {
  const LibcryptoScope scope;
  // This reference may be dropped at the end of the constructor, because the context holds its
  // own.
  const Owned<EVP_MAC, EVP_MAC_free> hmac(EVP_MAC_fetch(libraryContext(), "HMAC", nullptr));
  require(hmac != nullptr, CryptoError::DigestStart);
  MacContext state(allocated(EVP_MAC_CTX_new(hmac.get())));
  // The parameter takes a pointer to non-const characters, hence the array; the size of 0 below
  // makes it measure the string itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_END};
  // To EVP_MAC_init() a null key means the one already set, and this context has none yet, so an
  // empty key must go in as a real pointer with length 0.
  require(EVP_MAC_init(state.get(), nonNull(key), key.size(), params), CryptoError::DigestStart);
  keyed_ = std::make_shared<const Keyed>(Keyed{std::move(state)});
}

namespace {

/// Of a context that is ready for data.
Sha256Value finishMac(EVP_MAC_CTX* state, std::initializer_list<ByteView> parts) {
  // Part boundaries leave no trace: {"ab", "c"} and {"a", "bc"} give the same value. A caller to
  // whom the split matters must put it into the data.
  for (const ByteView part : parts)
    require(EVP_MAC_update(state, part.data(), part.size()), CryptoError::Digest);
  Sha256Value value;
  size_t size = 0;
  require(EVP_MAC_final(state, value.data(), &size, value.size()), CryptoError::Digest);
  return value;
}

}  // namespace

Sha256Value HmacSha256::of(std::initializer_list<ByteView> parts) const {
  const LibcryptoScope scope;
  // The duplicate takes the data and is then discarded, so calls in several threads need no lock.
  const MacContext state(allocated(EVP_MAC_CTX_dup(keyed_->state.get())));
  return finishMac(state.get(), parts);
}

struct HmacSha256::Session::State {
  MacContext context;
  // Once set, the context holds old data or a finished value and must be restarted before it takes
  // more.
  bool used = false;
};

HmacSha256::Session::Session(const HmacSha256& mac) {
  const LibcryptoScope scope;
  state_ = std::make_unique<State>(State{MacContext(allocated(EVP_MAC_CTX_dup(mac.keyed_->state.get())))});
}

HmacSha256::Session::~Session() = default;

Sha256Value HmacSha256::Session::of(std::initializer_list<ByteView> parts) {
  const LibcryptoScope scope;
  // Without a key, the context starts again from the one that it has.
  if (state_->used)
    require(EVP_MAC_init(state_->context.get(), nullptr, 0, nullptr), CryptoError::DigestStart);
  // Set before the work starts: if finishMac() throws halfway, the next call restarts the context
  // instead of adding to what was left in it.
  state_->used = true;
  return finishMac(state_->context.get(), parts);
}

JEXBuffer pbkdf2Sha256(ByteView password, ByteView salt, uint64_t iterations, size_t length) {
  // Must come before the cast to int below; no count up to kMaxIterations is changed by it.
  checkIterations(iterations);
  const LibcryptoScope scope;
  JEXBuffer key = JEXBuffer::secret();
  key.resize(length);
  require(
      PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(nonNull(password)), static_cast<int>(password.size()),
                        nonNull(salt), static_cast<int>(salt.size()), static_cast<int>(iterations),
                        cachedDigest(Digest::Sha256), static_cast<int>(length), key.data()),
      CryptoError::Failed);
  return key;
}

void checkIterations(uint64_t iterations) {
  if (iterations == 0 || iterations > kMaxIterations) {
    throw JEXKRYException(CryptoError::InvalidParameters, "iteration count " + std::to_string(iterations));
  }
}

// The sizes are compared first because CRYPTO_memcmp() reads a.size() bytes from both sides. Two
// empty views are equal.
bool sameSecret(ByteView a, ByteView b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The factory is asked only whether it has the software provider, and null passes; the digest is
// computed here either way.
JEXBuffer JEXKRYUtility::digestData_SHA1(ByteView data, const JEXKRYAlgorithmFactory* factory) {
  requireSoftware(factory);
  return digestOf(Digest::Sha1, data);
}

}  // namespace jex
