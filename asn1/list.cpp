#include "asn1/list.h"

#include "asn1/octets.h"
#include "asn1/storage.h"
#include "asn1/writer.h"
#include "base/scope_exit.h"

namespace jex {

AsnStatus JEXASNList::remove_child(size_t index) {
  if (index >= size()) return AsnStatus::NoSuchChild;
  const auto position = elements_->begin() + static_cast<std::ptrdiff_t>(index);
  std::destroy_at(*position);
  elements_->erase(position);
  invalidate_encoding();
  return AsnStatus::Ok;
}

JEXASNObject& JEXASNList::insert_element(size_t index) {
  if (!elements_) {
    if (!storage_) own({});
    elements_.emplace(storage_->arena());
  }
  JEXASNObject& element = create_element(index);
  mark_value_valid();
  return element;
}

JEXASNObject& JEXASNList::create_element(size_t index) {
  JEXASNObject* const element = make_element(elements_->get_allocator());
  ScopeExit orphaned([&] { std::destroy_at(element); });
  elements_->insert(elements_->begin() + static_cast<std::ptrdiff_t>(index), element);
  orphaned.dismiss();

  element->parent_ = this;
  if (element->secure_) set_secure(JEXASNSecurityType::Secure);
  return *element;
}

void JEXASNList::destroy_elements() {
  for (JEXASNObject* element : elements()) std::destroy_at(element);
  elements_.reset();
}

AsnStatus JEXASNList::decode_value(const AsnElement& element, AsnStorage& storage) {
  if (!element.constructed) return AsnStatus::Malformed;
  elements_.emplace(storage.arena());
  for (JEXASNCBuffer reader(element.contents); !reader.at_end();) {
    AsnElement next;
    JEX_ASN_TRY(reader.read(next));
    if (const AsnStatus status = create_element(size()).decode(next, storage); status != AsnStatus::Ok) {
      check(remove_child(size() - 1));
      return status;
    }
  }
  return AsnStatus::Ok;
}

AsnStatus JEXASNList::encode_value(AsnTag tag, JEXBuffer& out) const {
  if (size() == 0 && !emptyPermitted_ && !is_encoding_valid()) return AsnStatus::NoValue;
  DerWriter writer(out);
  const size_t start = writer.open(tag, true);
  for (const JEXASNObject* element : elements()) JEX_ASN_TRY(element->encode(out));
  if (get_tag() == AsnTag::Set && size() > 1) writer.sort_from(start);
  writer.close(start);
  return AsnStatus::Ok;
}

}  // namespace jex
