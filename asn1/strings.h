// Character strings. Characters are checked when text is set or taken out, not when a string is read: the
// field is full of strings that break their type's rules. The octets themselves are get_value()/set_value().
#pragma once

#include "asn1/primitives.h"

namespace jex {

/// How bytes stand for text.
enum class JEXASNStrRepType : uint32_t {
  C = 0,  ///< ASCII, up to the first zero if there is one.
  IA5 = 2,
  BMP = 3,        ///< Big-endian UTF-16.
  Universal = 4,  ///< Big-endian UTF-32.
  UTF8 = 5,
};

/// The text as UTF-8, or AsnStatus::InvalidCharacter.
AsnStatus convertToUtf8(ByteView text, JEXASNStrRepType representation, JEXString& utf8);
bool isUtf8(std::string_view text);
/// RFC 3629, 3: every byte of a character but its first has the form 10xxxxxx.
constexpr bool continuesUtf8Character(uint8_t byte) { return (byte & 0xC0) == 0x80; }
/// The character so far, with the six bits that such a byte adds.
constexpr char32_t withUtf8Continuation(char32_t character, char32_t byte) {
  return character << 6 | (byte & 0x3F);
}
/// Whether a character string of `type` can hold the text.
bool fitsStringType(std::string_view utf8, AsnTag type);

class JEXASNCharString : public JEXASNOctetString {
 public:
  /// Converts the text to the string's own type. AsnStatus::InvalidCharacter when the text is ill-formed or
  /// the type cannot hold it.
  AsnStatus set_text(ByteView text, JEXASNStrRepType representation);
  AsnStatus set_value_UTF8_checked(std::string_view text) {
    return set_text(asBytes(text), JEXASNStrRepType::UTF8);
  }

  /// Replaces `text`, and refuses what is not ASCII.
  AsnStatus get_value_IA5(JEXString& text) const;
  /// The text with `substitute` for all that is not printable ASCII.
  JEXString get_value_C(char substitute = '?') const;
  void dump(std::ostream& out) const override;

 protected:
  JEXASNCharString() = default;
  AsnStatus set_text_as(AsnTag type, ByteView text, JEXASNStrRepType representation);
};

template <AsnTag type>
class JEXASNStringOfType : public JEXASNCharString {
 public:
  JEX_ASN_CLASS(JEXASNStringOfType, set_tag(type));
};

using JEXASNUTF8String = JEXASNStringOfType<AsnTag::Utf8String>;
using JEXASNIA5String = JEXASNStringOfType<AsnTag::Ia5String>;
using JEXASNVisibleString = JEXASNStringOfType<AsnTag::VisibleString>;
/// Characters beyond the basic plane are surrogate pairs, as PKCS#12 writers have it.
using JEXASNBMPString = JEXASNStringOfType<AsnTag::BmpString>;

/// A string of whichever type was read, which get_tag() tells; a new one is a UTF8String.
class JEXASNDirectoryString : public JEXASNCharString {
 public:
  JEX_ASN_CLASS(JEXASNDirectoryString, set_tag(AsnTag::Utf8String));

  AsnStatus convert2IA5();
  bool is_polymorphic() const override { return true; }

 private:
  bool check_type(AsnTag tag) const override;
  AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) override;
};

/// The text of a string's contents as UTF-8, for code that has no object. AsnStatus::UnexpectedTag for a
/// type that is no character string.
AsnStatus stringToUtf8(AsnTag type, ByteView contents, JEXString& utf8);

}  // namespace jex
