// SEQUENCE, CHOICE and tags. A structure holds its members by value and names them once:
//
//     struct Point : JEXASNSequence {
//       JEXASNInteger x;
//       JEXASNExplicit<JEXASNInteger, kContextSpecific, 0> y;
//       JEX_ASN_MEMBERS(Point, x, optional(y));
//     };
#pragma once

#include "asn1/object.h"

namespace jex {

#define JEX_ASN_MEMBERS(Class, ...) JEX_ASN_CLASS(Class, register_children(__VA_ARGS__))

/// An object with a fixed list of members.
class JEXASNComposite : public JEXASNObject {
 public:
  size_t get_child_count() const override;

 protected:
  void register_child(JEXASNObject& child);
  template <class... Children>
  void register_children(Children&... children) {
    (register_child(children), ...);
  }

  static JEXASNObject& optional(JEXASNObject& member) {
    member.set_optional(true);
    return member;
  }
  static JEXASNObject& with_default(JEXASNObject& member, ByteView der) {
    member.set_default_value(der);
    return member;
  }

  JEXASNObject* first_child() const { return first_; }
  bool has_value() const override;
  void emptyi() override;

 private:
  JEXASNObject* first_ = nullptr;
  JEXASNObject* last_ = nullptr;
};

class JEXASNSequence : public JEXASNComposite {
 protected:
  JEXASNSequence() { set_tag(AsnTag::Sequence); }

  /// Asked before a member whose tag fits is read, for structures in which earlier members decide on later
  /// ones.
  virtual bool admit(JEXASNObject& /*member*/) { return true; }

 private:
  AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) override;
  AsnStatus encode_value(AsnTag tag, JEXBuffer& out) const override;
};

/// Giving an alternative a value selects it, and empties the one that was selected.
class JEXASNChoice : public JEXASNComposite {
 public:
  static constexpr int kNone = -1;

  /// The number of the selected alternative, or kNone.
  int selected() const;
  AsnStatus select(unsigned index);

  bool is_polymorphic() const override { return true; }
  void dump(std::ostream& out) const override;

 protected:
  void select(JEXASNObject& alternative);

 private:
  JEXASNObject* alternative_for(AsnTag tag) const;

  bool check_type(AsnTag tag) const override { return alternative_for(tag) != nullptr; }
  AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) override;
  AsnStatus encode_value(AsnTag tag, JEXBuffer& out) const override;
  bool has_value() const override { return selected_ != nullptr; }
  void emptyi() override;
  void child_was_set(JEXASNObject& child) override { select(child); }

  JEXASNObject* selected_ = nullptr;
};

/// What the two tagging templates share.
class JEXASNTagged : public JEXASNComposite {
 public:
  size_t get_child_count() const override { return first_child()->get_child_count(); }
  void set_optional(bool optional) override;
  void dump(std::ostream& out) const override { first_child()->dump(out); }

 protected:
  enum class Tagging { Explicit, Implicit };

  /// Throws for an implicit tag on a polymorphic object, which needs its own tag to be read.
  void wrap(JEXASNObject& value, AsnTag tag, Tagging tagging);

 private:
  AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) override;
  AsnStatus encode_value(AsnTag tag, JEXBuffer& out) const override;

  Tagging tagging_ = Tagging::Explicit;
};

/// A tagged T. The wrapper's encoding has the tag; `value`, also reached by * and ->, is the plain T.
template <class T>
class JEXASNTaggedValue : public JEXASNTagged {
 public:
  T value;

  T& operator*() { return value; }
  const T& operator*() const { return value; }
  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
};

/// [tag] around T's complete encoding.
template <class T, int cls, unsigned tag>
class JEXASNExplicit : public JEXASNTaggedValue<T> {
 public:
  JEX_ASN_CLASS(JEXASNExplicit, this->wrap(this->value, makeTag(cls, tag), JEXASNTagged::Tagging::Explicit));
};

/// [tag] in place of T's own tag.
template <class T, int cls, unsigned tag>
class JEXASNImplicit : public JEXASNTaggedValue<T> {
 public:
  JEX_ASN_CLASS(JEXASNImplicit, this->wrap(this->value, makeTag(cls, tag), JEXASNTagged::Tagging::Implicit));
};

}  // namespace jex
