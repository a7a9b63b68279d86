// The password integrity mode of PKCS#12 (RFC 7292, section 4 and appendix B).
#pragma once

#include <memory>

#include "asn1/writer.h"

namespace jex::pkcs12 {

struct MacData {
  struct Parameters {
    JEXBuffer digest;  ///< The encoding of its identifier.
    JEXBuffer salt;
    uint64_t iterations = 1;

    bool operator==(const Parameters&) const = default;
  };

  /// Throws CryptoError::InvalidParameters for more than kMaxIterations.
  static MacData read(JEXASNCBuffer fields);

  /// What MacKey::verifying() may spend on deriving keys, in units of kWorkOfIteration. Throws
  /// CryptoError::UnsupportedAlgorithm for a digest that it would refuse.
  uint64_t derivationWork(ByteView password) const;

  Parameters parameters;
  JEXBuffer value;
};

class MacKey;
using MacKeyRef = std::shared_ptr<const MacKey>;

/// A key derived for the MAC. It is kept for as long as the password, since deriving it is slow on purpose.
class MacKey {
 public:
  /// For SHA-256, with a fresh salt.
  static MacKeyRef fresh(ByteView password, uint64_t iterations);
  /// The key under which `mac` is that of `content`, or null. `known` is a key of this password, or null.
  static MacKeyRef verifying(const MacData& mac, ByteView content, ByteView password, const MacKeyRef& known);

  /// A null `password` is no string at all, which is how some writers understand the empty password.
  MacKey(MacData::Parameters parameters, const char* password, size_t length);

  /// True when it may serve what fresh() would: a key of that count for SHA-256, with a salt long enough. So
  /// a rewrite of a file from elsewhere derives no MAC key anew.
  bool isLikeFresh(uint64_t iterations) const;
  void writeMacData(DerWriter& writer, ByteView content) const;

 private:
  JEXBuffer macOf(ByteView content) const;

  MacData::Parameters parameters_;
  bool nullPassword_;
  JEXBuffer key_ = JEXBuffer::secret();
};

}  // namespace jex::pkcs12
