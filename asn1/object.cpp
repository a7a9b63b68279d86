/*
 * Reads, writes, copies and compares the nodes of an ASN.1 tree. Reading copies the octets into
 * storage that the node owns, hands views of that copy to decode_value and keeps one as encoding_.
 * Writing appends encoding_ while it is there and calls encode_value once it is gone. So a change
 * to a node has to clear encoding_ in it and in every ancestor, or an ancestor would write the old
 * octets.
 */
#include "asn1/object.h"

#include <ostream>

#include "asn1/octets.h"
#include "asn1/storage.h"

namespace jex {

JEXASNObject::JEXASNObject() = default;
JEXASNObject::~JEXASNObject() = default;

AsnStatus JEXASNObject::read(JEXASNCBuffer& reader) {
  JEXASNCBuffer ahead = reader;
  AsnElement element;
  JEX_ASN_TRY(ahead.read(element));
  JEX_ASN_TRY(read_element(element));
  reader = ahead;
  return AsnStatus::Ok;
}

AsnStatus JEXASNObject::read_all(ByteView encoding) {
  JEXASNCBuffer reader(encoding);
  AsnElement element;
  JEX_ASN_TRY(reader.read(element));
  // Trailing octets are found before read_element runs, so they leave the old value in place.
  return reader.at_end() ? read_element(element) : AsnStatus::TrailingData;
}

AsnStatus JEXASNObject::read_element(const AsnElement& element) {
  if (!check_type(element.tag)) return AsnStatus::UnexpectedTag;

  // Copied before the old value goes, since the element may be a part of it.
  JEXBuffer copy = new_buffer();
  copy.append(element.encoding);
  const size_t headerSize = element.contents.data() - element.encoding.data();
  // The old value borrows from storage_, so it goes before own replaces that. Ancestors lose their
  // encodings here, even if decode then fails.
  discard();
  invalidate_encoding();
  const ByteView owned = own(std::move(copy));

  JEX_ASN_TRY(
      decode({element.tag, element.constructed, owned, owned.subspan(headerSize, element.contents.size())},
             *storage_));
  // Must come before encoding_ is set, because it clears encoding_ here as well as above.
  mark_value_valid();
  encoding_ = owned;
  return AsnStatus::Ok;
}

AsnStatus JEXASNObject::decode(const AsnElement& element, AsnStorage& storage) {
  if (!check_type(element.tag)) return AsnStatus::UnexpectedTag;
  // A default has been decoded into the object, and decode_value expects an empty one.
  if (!default_.empty()) {
    emptyi();
    encoding_ = {};
  }
  JEX_ASN_TRY(decode_value(element, storage));
  encoding_ = element.encoding;
  return AsnStatus::Ok;
}

AsnStatus JEXASNObject::write(JEXBuffer& out) const {
  if (is_secure()) out.setSensitiveData();
  // On failure only what was appended here is cut off; what the caller already had in the buffer
  // stays.
  const size_t start = out.size();
  const AsnStatus status = encode(out);
  if (status != AsnStatus::Ok) out.resize(start);
  return status;
}

AsnStatus JEXASNObject::encode(JEXBuffer& out) const {
  if (is_encoding_valid()) {
    out.append(encoding_);
    return AsnStatus::Ok;
  }
  return optional_ && !has_value() ? AsnStatus::Ok : encode_value(tag_, out);
}

void JEXASNObject::assign(const JEXASNObject& source) {
  if (&source == this) return;
  // Goes first, so that new_buffer makes the copy in a sensitive buffer.
  if (source.is_secure()) set_secure(JEXASNSecurityType::Secure);

  // An untouched list or SEQUENCE has an encoding. An ANY needs it; an optional member should stay absent.
  if (!source.is_present() && (!source.is_valid() || (optional_ && !is_polymorphic()))) return empty();
  JEXBuffer scratch;
  const ByteView encoding = source.get_encoding(scratch);
  if (encoding.empty()) return empty();
  check(read_all(encoding));
}

ByteView JEXASNObject::get_encoding(JEXBuffer& scratch) const {
  if (is_encoding_valid()) return encoding_;
  scratch.clear();
  check(write(scratch));
  return scratch;
}

// Octets that were read are compared as they came: INTEGER 5 as 02 01 05 differs from its BER form
// 02 81 01 05.
int JEXASNObject::compare(const JEXASNObject& other) const {
  JEXBuffer scratch;
  JEXBuffer otherScratch;
  return asText(get_encoding(scratch)).compare(asText(other.get_encoding(otherScratch)));
}

// Compares addresses, not octets: a value that was read and happens to equal the default counts as
// present.
bool JEXASNObject::is_present() const {
  return is_encoding_valid() ? encoding_.data() != default_.data() : has_value();
}

bool JEXASNObject::is_valid() const {
  JEXBuffer scratch;
  return is_encoding_valid() || write(scratch) == AsnStatus::Ok;
}

void JEXASNObject::empty() {
  invalidate_encoding();
  reset();
}

void JEXASNObject::discard() {
  emptyi();
  encoding_ = {};
  storage_.reset();
}

void JEXASNObject::reset() {
  discard();
  if (default_.empty()) return;
  AsnStorage unused;  // A default holds no list and no segments.
  check(decode_value(JEXASNCBuffer(default_).take(), unused));
  encoding_ = default_;
}

void JEXASNObject::set_default_value(ByteView der) {
  default_ = der;
  optional_ = true;
  reset();
}

// One secure node makes the whole tree secure: set_secure marks it and its ancestors, and the
// others find the mark on the way up.
bool JEXASNObject::is_secure() const {
  for (const JEXASNObject* node = this; node; node = node->parent_) {
    if (node->secure_) return true;
  }
  return false;
}

void JEXASNObject::set_secure(JEXASNSecurityType security) {
  if (security != JEXASNSecurityType::Secure) return;
  for (JEXASNObject* node = this; node; node = node->parent_) node->secure_ = true;
}

void JEXASNObject::dump(std::ostream& out) const {
  JEXBuffer encoding;
  if (!is_secure() && write(encoding) == AsnStatus::Ok) out << JEXUtility::binaryToHexString(encoding);
}

void JEXASNObject::invalidate_encoding() {
  for (JEXASNObject* node = this; node; node = node->parent_) node->encoding_ = {};
}

void JEXASNObject::mark_value_valid() {
  invalidate_encoding();
  for (JEXASNObject* node = this; node->parent_; node = node->parent_) node->parent_->child_was_set(*node);
}

ByteView JEXASNObject::own(JEXBuffer bytes) {
  storage_ = std::make_unique<AsnStorage>(std::move(bytes));
  return storage_->bytes();
}

JEXBuffer JEXASNObject::new_buffer() const { return is_secure() ? JEXBuffer::secret() : JEXBuffer(); }

}  // namespace jex
