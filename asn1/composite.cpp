#include "asn1/composite.h"

#include "asn1/octets.h"
#include "asn1/writer.h"

namespace jex {

size_t JEXASNComposite::get_child_count() const {
  size_t count = 0;
  for (const JEXASNObject* child = first_; child; child = child->next_) ++count;
  return count;
}

void JEXASNComposite::register_child(JEXASNObject& child) {
  (last_ ? last_->next_ : first_) = &child;
  last_ = &child;
  child.parent_ = this;
  secure_ |= child.secure_;
}

bool JEXASNComposite::has_value() const {
  for (const JEXASNObject* child = first_; child; child = child->next_) {
    if (child->is_present()) return true;
  }
  return false;
}

void JEXASNComposite::emptyi() {
  for (JEXASNObject* child = first_; child; child = child->next_) child->reset();
}

AsnStatus JEXASNSequence::decode_value(const AsnElement& element, AsnStorage& storage) {
  if (!element.constructed) return AsnStatus::Malformed;
  JEXASNObject* member = first_child();
  for (JEXASNCBuffer reader(element.contents); !reader.at_end(); member = member->next_) {
    AsnElement next;
    JEX_ASN_TRY(reader.read(next));
    for (; member && !(member->check_type(next.tag) && admit(*member)); member = member->next_) {
      if (!member->optional_) return AsnStatus::UnexpectedTag;
    }
    if (!member) return AsnStatus::TrailingData;
    JEX_ASN_TRY(member->decode(next, storage));
  }
  for (; member; member = member->next_) {
    if (!member->optional_) return AsnStatus::NoValue;
  }
  return AsnStatus::Ok;
}

AsnStatus JEXASNSequence::encode_value(AsnTag tag, JEXBuffer& out) const {
  DerWriter writer(out);
  const size_t start = writer.open(tag, true);
  for (const JEXASNObject* member = first_child(); member; member = member->next_) {
    const size_t memberStart = out.size();
    JEX_ASN_TRY(member->encode(out));
    // X.690, 11.5: a member that equals its default is left out.
    if (sameBytes(out.get().subspan(memberStart), member->default_)) out.resize(memberStart);
  }
  writer.close(start);
  return AsnStatus::Ok;
}

int JEXASNChoice::selected() const {
  if (!selected_) return kNone;
  int index = 0;
  for (const JEXASNObject* child = first_child(); child != selected_; child = child->next_) ++index;
  return index;
}

AsnStatus JEXASNChoice::select(unsigned index) {
  JEXASNObject* alternative = first_child();
  for (; alternative && index > 0; --index) alternative = alternative->next_;
  if (!alternative) return AsnStatus::NoSuchChild;
  select(*alternative);
  return AsnStatus::Ok;
}

void JEXASNChoice::select(JEXASNObject& alternative) {
  if (selected_ == &alternative) return;
  if (selected_) selected_->reset();
  selected_ = &alternative;
  mark_value_valid();
}

void JEXASNChoice::dump(std::ostream& out) const {
  if (selected_) selected_->dump(out);
}

JEXASNObject* JEXASNChoice::alternative_for(AsnTag tag) const {
  JEXASNObject* alternative = first_child();
  while (alternative && !alternative->check_type(tag)) alternative = alternative->next_;
  return alternative;
}

AsnStatus JEXASNChoice::decode_value(const AsnElement& element, AsnStorage& storage) {
  // Where tags do not tell the alternatives apart, the enclosing structure has selected one.
  if (!selected_) selected_ = alternative_for(element.tag);
  return selected_->decode(element, storage);
}

AsnStatus JEXASNChoice::encode_value(AsnTag /*tag*/, JEXBuffer& out) const {
  return selected_ ? selected_->encode(out) : AsnStatus::NoValue;
}

void JEXASNChoice::emptyi() {
  JEXASNComposite::emptyi();
  selected_ = nullptr;
}

void JEXASNTagged::set_optional(bool optional) {
  JEXASNObject::set_optional(optional);
  first_child()->set_optional(optional);
}

void JEXASNTagged::wrap(JEXASNObject& value, AsnTag tag, Tagging tagging) {
  if (tagging == Tagging::Implicit && value.is_polymorphic()) {
    constexpr SourceLocation kRecordOrigin = {"./../jex_lyr/jexlyr/inc/asnbase", 1320};
    throw JEXASNException(AsnStatus::UnexpectedTag, "Attempted to implicitly tag polymorphic object",
                          kRecordOrigin);
  }
  register_child(value);
  set_tag(tag);
  tagging_ = tagging;
}

AsnStatus JEXASNTagged::decode_value(const AsnElement& element, AsnStorage& storage) {
  if (tagging_ == Tagging::Implicit) return first_child()->decode_value(element, storage);

  if (!element.constructed) return AsnStatus::Malformed;
  JEXASNCBuffer reader(element.contents);
  AsnElement value;
  JEX_ASN_TRY(reader.read(value));
  return reader.at_end() ? first_child()->decode(value, storage) : AsnStatus::TrailingData;
}

AsnStatus JEXASNTagged::encode_value(AsnTag tag, JEXBuffer& out) const {
  if (tagging_ == Tagging::Implicit) return first_child()->encode_value(tag, out);

  DerWriter writer(out);
  const size_t start = writer.open(tag, true);
  JEX_ASN_TRY(first_child()->encode(out));
  writer.close(start);
  return AsnStatus::Ok;
}

}  // namespace jex
