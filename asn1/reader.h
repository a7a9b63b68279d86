// The one reader through which all untrusted ASN.1 passes: BER, and so DER (X.690).
#pragma once

#include <optional>

#include "base/buffer.h"
#include "base/exception.h"

namespace jex {

/// A tag's class (the top two bits) and number. A universal tag's value is its number.
enum class AsnTag : uint32_t {
  None = 0,
  Boolean = 1,
  Integer = 2,
  BitString = 3,
  OctetString = 4,
  Null = 5,
  ObjectId = 6,
  Utf8String = 12,
  Sequence = 16,
  Set = 17,
  NumericString = 18,
  PrintableString = 19,
  TeletexString = 20,
  Ia5String = 22,
  UtcTime = 23,
  GeneralizedTime = 24,
  VisibleString = 26,
  UniversalString = 28,
  BmpString = 30,
};

constexpr int kContextSpecific = 2;
constexpr int kTagClassShift = 30;

constexpr AsnTag makeTag(int tagClass, uint32_t number) {
  return static_cast<AsnTag>(static_cast<uint32_t>(tagClass) << kTagClassShift | number);
}
/// [number]
constexpr AsnTag contextTag(uint32_t number) { return makeTag(kContextSpecific, number); }

/// How deep values may nest where no schema bounds them. Real data stays under a dozen levels.
constexpr int kMaxAsnDepth = 32;

/// One value, as views of the bytes that were read.
struct AsnElement {
  AsnTag tag = AsnTag::None;
  bool constructed = false;
  ByteView encoding;  ///< Tag, length and contents.
  ByteView contents;  ///< Without the end-of-contents octets of an indefinite length.

  /// Appends the value of a string type, joining the segments of a constructed one.
  AsnStatus append_octets(JEXBuffer& out) const;
};

/// A position in bytes that someone else owns. It is a value: a copy reads on by itself.
///
///     JEXASNCBuffer tbs = JEXASNCBuffer(der).enter().enter();
///     tbs.take_if(contextTag(0));
///     const ByteView serial = tbs.take_contents(AsnTag::Integer);
class JEXASNCBuffer {
 public:
  JEXASNCBuffer() = default;
  explicit JEXASNCBuffer(ByteView bytes) : rest_(bytes) {}

  bool at_end() const { return rest_.empty(); }
  ByteView rest() const { return rest_; }
  /// True at the two zeros that end an indefinite length.
  bool check_EOC() const { return rest_.size() >= 2 && rest_[0] == 0 && rest_[1] == 0; }

  /// Moves past the next value. On failure the position stays.
  AsnStatus read(AsnElement& element);

  // The rest throw their status as a JEXASNException.

  AsnElement take();
  AsnElement take(AsnTag tag);
  /// Nothing, at the end or before another tag.
  std::optional<AsnElement> take_if(AsnTag tag);
  /// A reader of the contents of the next value, which must be constructed.
  JEXASNCBuffer enter(AsnTag tag = AsnTag::Sequence);
  /// The contents of the next value, which must be primitive.
  ByteView take_contents(AsnTag tag);
  /// The value of a string in either form.
  JEXBuffer take_octets(AsnTag tag = AsnTag::OctetString);
  int64_t take_integer();
  void expect_end() const;

 private:
  ByteView rest_;
};

/// The number in an INTEGER's contents. Throws when there is none or it needs more than 64 bits.
int64_t integerValue(ByteView contents);

}  // namespace jex
