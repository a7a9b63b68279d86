#pragma once

#include "asn1/oid.h"
#include "asn1/reader.h"

namespace jex {

/// Appends DER to a buffer, for code that needs no objects. What is added must not lie in that buffer.
///
///     JEXBuffer der;
///     DerWriter writer(der);
///     writer.nest(AsnTag::Sequence, [&] {
///       writer.add_oid(JEXASNOID::VALUE_PKCS7DataID);
///       writer.nest(contextTag(0), [&] { writer.add(AsnTag::OctetString, content); });
///     });
class DerWriter {
 public:
  explicit DerWriter(JEXBuffer& out) : out_(out) {}

  /// A primitive value.
  void add(AsnTag tag, ByteView contents);
  void add_encoded(ByteView encoding) { out_.append(encoding); }
  void add_null() { add(AsnTag::Null, {}); }
  void add_oid(const Oid& oid) { add(AsnTag::ObjectId, oid.contents()); }
  void add_integer(int64_t value);
  /// The non-negative INTEGER with these big-endian digits.
  void add_unsigned(ByteView magnitude);
  void add_bit_string(ByteView bytes, uint8_t unusedBits = 0);

  /// A constructed value of whatever `fill` adds.
  template <class Fill>
  void nest(AsnTag tag, Fill&& fill) {
    const size_t start = open(tag, true);
    fill();
    close(start);
  }

  /// The same for a SET OF, whose elements DER wants sorted (X.690, 11.6).
  template <class Fill>
  void nest_sorted(AsnTag tag, Fill&& fill) {
    const size_t start = open(tag, true);
    fill();
    sort_from(start);
    close(start);
  }

  /// Begins a value and answers where its contents start, for close().
  size_t open(AsnTag tag, bool constructed);
  void close(size_t start);
  /// Sorts the values that were added from `start` on.
  void sort_from(size_t start);

 private:
  JEXBuffer& out_;
};

}  // namespace jex
