// Distinguished names (X.501) and their text (RFC 2253), in which the last RDN comes first.
#pragma once

#include "asn1/composite.h"
#include "asn1/list.h"
#include "asn1/strings.h"

namespace jex {

/// AttributeTypeAndValue.
struct JEXASNAVA : JEXASNSequence {
  JEXASNObjectID type;
  JEXASNAny value;
  JEX_ASN_MEMBERS(JEXASNAVA, type, value);

  /// Fails when the value is no character string.
  AsnStatus get_value_UTF8(JEXString& text) const;
  /// Sets the value in the string type that suits the text and `type`, which must be set: IA5String for mail
  /// addresses and domain components, else PrintableString, and UTF8String for what those cannot hold. Text
  /// that is not UTF-8 is taken as Latin-1.
  AsnStatus set_value_b6404(std::string_view text);
};

/// RelativeDistinguishedName.
using JEXASNRDN = JEXASNSetOf<JEXASNAVA>;

/// How name text shows what is not ASCII: as "\C3\A9", or as it is.
enum class NonAscii { Escaped, Utf8 };

class JEXASNx500Name : public JEXASNSequenceOf<JEXASNRDN> {
 public:
  JEX_ASN_CLASS(JEXASNx500Name, );

  /// An attribute without a keyword, or whose value is no text, is shown as "1.2.3=#" and its encoding.
  JEXString getRFC2253String(NonAscii nonAscii = NonAscii::Escaped) const;
  /// Takes what getRFC2253String writes and the older forms of RFC 2253, section 4: quoted values, ";" and
  /// blanks around separators. Keywords may have any case, and include EMAIL, E, T, PC and S. Values are
  /// encoded by set_value_b6404. Other text is AsnStatus::InvalidName and changes nothing.
  AsnStatus setRFC2253String(std::string_view text);

  /// 0 for names that match as in RFC 5280, 7.1: whatever the string types, the case of ASCII letters and
  /// runs of blanks. JEXASNObject::compare is the test for equal bytes.
  int compare(const JEXASNx500Name& other) const;
  /// Bytes that are equal just for names that match, as the key of an index.
  JEXBuffer canonical() const;
  void dump(std::ostream& out) const override;
};

}  // namespace jex
