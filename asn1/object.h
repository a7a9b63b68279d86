// The ASN.1 object model: trees of typed nodes that read BER and write DER.
//
// An object that is read takes one copy of the bytes, and all its nodes are views of that copy. Whatever has
// not been changed since is written back byte for byte, so no signature breaks. A view that an object hands
// out lasts until that object, or one that contains it, is given another value or destroyed. Const operations
// change nothing, so threads may share a const object.
#pragma once

#include <iosfwd>
#include <memory>

#include "asn1/reader.h"

namespace jex {

/// A secure object, with everything in it and around it, wipes the memory that it lets go of, and marks the
/// buffers that it is written to as sensitive.
enum class JEXASNSecurityType { Normal = 0, Secure = 1 };

class AsnStorage;

class JEXASNObject {
 public:
  JEXASNObject(const JEXASNObject&) = delete;
  JEXASNObject& operator=(const JEXASNObject&) = delete;
  virtual ~JEXASNObject();

  /// Takes the reader's next value. On failure the reader stays, and the object holds what preceded the
  /// fault.
  AsnStatus read(JEXASNCBuffer& reader);
  /// Takes the one value that fills `encoding`.
  AsnStatus read_all(ByteView encoding);
  /// Appends the encoding: nothing for an absent optional object, or on failure.
  AsnStatus write(JEXBuffer& out) const;
  /// Copies a value of any class through its encoding, and throws when that fails, as it does for a
  /// half-built source. A source without a value empties the object. Copy constructors and operator= do the
  /// same.
  void assign(const JEXASNObject& source);

  /// The bytes that were read, without a copy; empty when the object was built or changed.
  ByteView get_encoding() const { return encoding_; }
  /// The same, or else a fresh encoding, which is made in `scratch`. Throws when there is none.
  ByteView get_encoding(JEXBuffer& scratch) const;
  bool is_encoding_valid() const { return !encoding_.empty(); }

  /// Orders by encoding; 0 means equal. Throws for a half-built object.
  int compare(const JEXASNObject& other) const;

  /// Whether a value, or a part of one, was read or set. A default that stands in does not count.
  bool is_present() const;
  /// Whether the object can be written.
  bool is_valid() const;
  /// Discards the value.
  void empty();

  bool is_optional() const { return optional_; }
  virtual void set_optional(bool optional) { optional_ = optional; }
  /// Makes the object optional, holding `der`, which must be static, whenever it has no value of its own.
  void set_default_value(ByteView der);

  bool is_secure() const;
  /// For values that come from now on. A secure object stays secure.
  void set_secure(JEXASNSecurityType security);

  AsnTag get_tag() const { return tag_; }
  /// True where the tag depends on the value, as for a CHOICE.
  virtual bool is_polymorphic() const { return false; }
  virtual size_t get_child_count() const { return 0; }
  /// One line for people, without its end: text where the value is text, else the encoding in hexadecimal.
  virtual void dump(std::ostream& out) const;

 protected:
  JEXASNObject();

  void set_tag(AsnTag tag) { tag_ = tag; }
  /// Forgets the bytes that were read, here and in all that contains this object.
  void invalidate_encoding();
  /// The same, for an object that was given a value: every CHOICE on the way up selects it.
  void mark_value_valid();
  /// Makes the object the owner of `bytes`, in place of what it owned.
  ByteView own(JEXBuffer bytes);
  /// An empty buffer that is sensitive if the object is secure.
  JEXBuffer new_buffer() const;

  virtual bool check_type(AsnTag tag) const { return tag == tag_; }
  /// Reads the contents into an empty object. They lie in `storage`, which outlives the value.
  virtual AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) = 0;
  /// Appends the whole encoding, under `tag` where the class has one of its own.
  virtual AsnStatus encode_value(AsnTag tag, JEXBuffer& out) const = 0;
  virtual bool has_value() const = 0;
  /// Discards the class's own part of the value.
  virtual void emptyi() = 0;
  virtual void child_was_set(JEXASNObject& /*child*/) {}

 private:
  friend class JEXASNComposite;
  friend class JEXASNSequence;
  friend class JEXASNChoice;
  friend class JEXASNTagged;
  friend class JEXASNList;

  AsnStatus read_element(const AsnElement& element);
  AsnStatus decode(const AsnElement& element, AsnStorage& storage);
  AsnStatus encode(JEXBuffer& out) const;
  void discard();
  /// Discards the value and falls back on the default, if there is one.
  void reset();

  JEXASNObject* parent_ = nullptr;
  JEXASNObject* next_ = nullptr;  // The next member of the parent.
  ByteView encoding_;
  ByteView default_;
  std::unique_ptr<AsnStorage> storage_;  // Only where a value came in: nodes below borrow from it.
  AsnTag tag_ = AsnTag::None;
  bool optional_ = false;
  bool secure_ = false;
};

/// The object that `encoding` holds: `auto certificate = decode<JEXASNx509Certificate>(der)`. Throws the
/// status.
template <class T>
T decode(ByteView encoding) {
  T object;
  check(object.read_all(encoding));
  return object;
}

/// The same on the heap. Objects are copied, never moved, so this saves reading twice.
template <class T>
std::unique_ptr<T> decodeNew(ByteView encoding) {
  auto object = std::make_unique<T>();
  check(object->read_all(encoding));
  return object;
}

/// The constructors and the assignment of an ASN.1 class; the further arguments set a new object up. The
/// compiler's own copies would not do, since nodes point at one another.
#define JEX_ASN_CLASS(Class, ...)                                                       \
  Class() { __VA_ARGS__; }                                                              \
  explicit Class(JEXASNSecurityType security) : Class() { this->set_secure(security); } \
  Class(const Class& other) : Class() { this->assign(other); }                          \
  Class& operator=(const Class& other) {                                                \
    this->assign(other);                                                                \
    return *this;                                                                       \
  }                                                                                     \
  ~Class() override = default

}  // namespace jex
