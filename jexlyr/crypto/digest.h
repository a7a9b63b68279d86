// Digests, and what is built from them. Nothing here consults a factory's policy.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>

#include "base/buffer.h"

namespace jex {

enum class Digest { Md2, Md5, Sha1, Sha224, Sha256, Sha384, Sha512, Sha3_224, Sha3_256, Sha3_384, Sha3_512 };

/// A digest of data that comes in pieces. It starts ready for data; one thread at a time may use it.
class JEXKRYDigestAlgorithm {
 public:
  static std::unique_ptr<JEXKRYDigestAlgorithm> make(Digest digest);
  virtual ~JEXKRYDigestAlgorithm() = default;

  virtual void digestInit() = 0;
  virtual void digestUpdate(ByteView data) = 0;
  /// Also starts the next digest.
  virtual JEXBuffer digestFinal() = 0;
};

JEXBuffer digestOf(Digest digest, ByteView data);

using Sha256Value = std::array<uint8_t, 32>;
Sha256Value sha256(ByteView data);

/// HMAC-SHA256 under one key, which is prepared once. Cheap to copy; threads may share it.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);

  /// Of the parts joined together, with nothing between them.
  Sha256Value of(std::initializer_list<ByteView> parts) const;

  /// For many values in one thread: it copies the prepared key once, where of() copies it for each value.
  class Session {
   public:
    explicit Session(const HmacSha256& mac);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    /// As HmacSha256::of().
    Sha256Value of(std::initializer_list<ByteView> parts);

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

 private:
  struct Keyed;
  std::shared_ptr<const Keyed> keyed_;
};

/// PBKDF2 with HMAC-SHA256; the result is sensitive. Throws as checkIterations() does.
JEXBuffer pbkdf2Sha256(ByteView password, ByteView salt, uint64_t iterations, size_t length);

/// Foreign data that asks for more would keep us busy for minutes.
constexpr uint64_t kMaxIterations = 10'000'000;

/// Throws CryptoError::InvalidParameters for a count of 0 or above kMaxIterations.
void checkIterations(uint64_t iterations);

/// Takes a time that depends on the lengths alone.
bool sameSecret(ByteView a, ByteView b);

}  // namespace jex
