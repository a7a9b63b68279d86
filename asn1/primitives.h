// The simple types. A setter that can refuse answers a status and then changes nothing. Views of an absent
// value are empty; the other getters throw AsnStatus::NoValue.
#pragma once

#include <vector>

#include "asn1/object.h"
#include "asn1/oid.h"

namespace jex {

class JEXASNPrimitive : public JEXASNObject {
 public:
  /// The contents octets, as they stand in the encoding.
  ByteView get_contents() const { return contents_; }

 protected:
  void set_contents(ByteView contents);
  /// Takes the contents of a value that DerWriter wrote into a new_buffer().
  void set_written(JEXBuffer encoding);
  ByteView required_contents() const;

  virtual bool check_contents(ByteView /*contents*/) const { return true; }
  /// Appends the contents of a constructed encoding, which only strings may have.
  virtual AsnStatus join_segments(const AsnElement& element, JEXBuffer& out) const;

  AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) override;

 private:
  void hold(ByteView contents);

  AsnStatus encode_value(AsnTag tag, JEXBuffer& out) const override;
  bool has_value() const override { return hasValue_; }
  void emptyi() override;

  bool hasValue_ = false;
  ByteView contents_;
};

class JEXASNBoolean : public JEXASNPrimitive {
 public:
  JEX_ASN_CLASS(JEXASNBoolean, set_tag(AsnTag::Boolean));

  /// The encoding of FALSE, as a default.
  static constexpr uint8_t kFalse[] = {0x01, 0x01, 0x00};

  void set_value(bool value);
  bool get_value() const { return required_contents()[0] != 0; }

 private:
  bool check_contents(ByteView contents) const override { return contents.size() == 1; }
};

class JEXASNNull : public JEXASNPrimitive {
 public:
  JEX_ASN_CLASS(JEXASNNull, set_tag(AsnTag::Null));

  static constexpr uint8_t kEncoding[] = {0x05, 0x00};

 private:
  bool check_contents(ByteView contents) const override { return contents.empty(); }
  AsnStatus encode_value(AsnTag tag, JEXBuffer& out) const override;
};

/// Any contents are read, since serial numbers in the field are negative, padded and even empty.
class JEXASNInteger : public JEXASNPrimitive {
 public:
  JEX_ASN_CLASS(JEXASNInteger, set_tag(AsnTag::Integer));

  void set_value(int64_t value);
  /// Takes the contents octets as they stand.
  void set_value_strict(ByteView contents) { set_contents(contents); }
  /// The non-negative number with these big-endian digits, in its minimal encoding.
  void set_unsigned(ByteView magnitude);

  /// Throws AsnStatus::OutOfRange beyond 64 bits.
  int64_t get_value() const { return integerValue(required_contents()); }
};

class JEXASNOctetString : public JEXASNPrimitive {
 public:
  JEX_ASN_CLASS(JEXASNOctetString, set_tag(AsnTag::OctetString));

  void set_value(ByteView bytes) { set_contents(bytes); }
  ByteView get_value() const { return get_contents(); }

 private:
  AsnStatus join_segments(const AsnElement& element, JEXBuffer& out) const override {
    return element.append_octets(out);
  }
};

class JEXASNBitString : public JEXASNPrimitive {
 public:
  JEX_ASN_CLASS(JEXASNBitString, set_tag(AsnTag::BitString));

  void set_value(ByteView bytes) { set_bits(bytes, 0); }
  /// All the bytes, the last of which may be partly used.
  ByteView get_value() const { return get_contents().empty() ? ByteView() : get_contents().subspan(1); }
  size_t get_bit_count() const {
    return get_value().empty() ? 0 : get_value().size() * 8 - get_contents()[0];
  }
  /// The bytes that are wholly used.
  ByteView get_whole_bytes() const { return get_value().first(get_bit_count() / 8); }

 protected:
  void set_bits(ByteView bytes, uint8_t unusedBits);

 private:
  bool check_contents(ByteView contents) const override;
  AsnStatus join_segments(const AsnElement& element, JEXBuffer& out) const override;
};

/// A BIT STRING of flags, written without trailing zeros (X.690, 11.2.2). Bit 0 comes first.
class JEXASNNamedBits : public JEXASNBitString {
 public:
  JEX_ASN_CLASS(JEXASNNamedBits, );

  void set_bit(size_t bit, bool value = true);
  bool get_bit(size_t bit) const;
};

class JEXASNObjectID : public JEXASNPrimitive {
 public:
  JEX_ASN_CLASS(JEXASNObjectID, set_tag(AsnTag::ObjectId));
  explicit JEXASNObjectID(const Oid& oid) : JEXASNObjectID() { set_value(oid); }

  void set_value(const Oid& oid) { set_contents(oid.contents()); }
  /// Refuses fewer than two arcs, and first arcs that X.660 does not allow.
  AsnStatus set_value(std::span<const uint32_t> arcs);
  /// From dotted decimal text, or a name that JEXASNOID::string2oid knows.
  AsnStatus set_value(std::string_view text);

  /// The arcs. Throws AsnStatus::OutOfRange for one beyond 32 bits.
  std::vector<uint32_t> get_value() const;
  bool is_equal(const Oid& oid) const { return oid.matches(get_contents()); }
  bool operator==(const Oid& oid) const { return is_equal(oid); }
  bool operator==(const JEXASNObjectID& other) const {
    return sameBytes(get_contents(), other.get_contents());
  }

  /// Dotted decimal text.
  JEXString display() const;
  /// Empty when the identifier has no name.
  std::string_view display_name() const { return JEXASNOID::oid2string(get_contents()); }
  void dump(std::ostream& out) const override;

 private:
  bool check_contents(ByteView contents) const override;
};

/// Any one well-formed value, kept as its encoding. It is set by read_all() or assign().
class JEXASNAny : public JEXASNObject {
 public:
  JEX_ASN_CLASS(JEXASNAny, );

  /// The whole encoding, with tag and length.
  ByteView get_value() const { return get_encoding(); }
  void set_null() { check(read_all(JEXASNNull::kEncoding)); }
  bool is_polymorphic() const override { return true; }

 private:
  bool check_type(AsnTag /*tag*/) const override { return true; }
  AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) override;
  AsnStatus encode_value(AsnTag /*tag*/, JEXBuffer& /*out*/) const override { return AsnStatus::NoValue; }
  bool has_value() const override { return false; }
  void emptyi() override { set_tag(AsnTag::None); }
};

/// An ANY that takes a SEQUENCE only, and so can be an optional member before others.
class JEXASNAnySequence : public JEXASNAny {
 public:
  JEX_ASN_CLASS(JEXASNAnySequence, );

 private:
  bool check_type(AsnTag tag) const override { return tag == AsnTag::Sequence; }
};

}  // namespace jex
