// Base64 (RFC 4648) and PEM armour (RFC 7468, with the headers of RFC 1421). Either may carry a key, so every
// buffer made here is sensitive.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/buffer.h"
#include "base/text.h"

namespace jex {

namespace JEXKRYUtility {

/// Without line ends.
JEXBuffer encodeData_BASE64(ByteView bytes);

/// White space is ignored. Any other stray character, or wrong padding, throws CryptoError::Decoding.
JEXBuffer decodeData_BASE64(ByteView text);

}  // namespace JEXKRYUtility

struct PemHeader {
  std::string_view name;
  std::string_view value;  ///< Trimmed. A folded value keeps its inner line ends.
};

/// One block of a PEM text, which must outlive it.
struct PemBlock {
  std::string_view label;
  std::vector<PemHeader> headers;
  std::string_view body;  ///< Base64, with its line ends.

  /// The value of the first header of that name, in any case of letters.
  std::optional<std::string_view> header(std::string_view name) const;
  /// Throws CryptoError::Decoding.
  JEXBuffer decode() const { return JEXKRYUtility::decodeData_BASE64(asBytes(body)); }
};

/// Walks over the blocks of a PEM text and skips whatever stands between them:
/// `for (PemReader reader(text); auto block = reader.next();)`.
class PemReader {
 public:
  explicit PemReader(std::string_view text);

  /// Nothing after the last block. A block without its own END line throws CryptoError::Decoding.
  std::optional<PemBlock> next();

 private:
  std::string_view rest_;
};

/// Base64 text in lines of 64 characters between the marker lines of `label`. An empty label gives no
/// markers.
JEXBuffer armourBase64(std::string_view base64, std::string_view label);

namespace JEXUtility {

/// The bytes as a PEM block.
JEXBuffer pemdump(ByteView bytes, std::string_view label);

enum class DearmorResult { Decoded, NoArmour, BadBase64, Malformed };

/// Decodes the first block of a PEM text, whatever its label. An empty block is malformed, and so is one with
/// headers, which would say that its body is not the plain object.
[[nodiscard]] DearmorResult Base64DearmorPemToBuf(JEXBuffer& bytes, std::string_view text);

}  // namespace JEXUtility
}  // namespace jex
