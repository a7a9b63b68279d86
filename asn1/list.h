// SEQUENCE OF and SET OF. A list makes and owns its elements, which stay in place until they are removed.
// An optional list without elements is not written, unless it was read so.
#pragma once

#include <memory_resource>
#include <optional>
#include <vector>

#include "asn1/object.h"
#include "asn1/pointee_iterator.h"

namespace jex {

/// The part of a list that does not depend on the class of its elements.
class JEXASNList : public JEXASNObject {
 public:
  ~JEXASNList() override { destroy_elements(); }

  size_t size() const { return elements().size(); }
  size_t get_child_count() const override { return size(); }
  AsnStatus remove_child(size_t index);

  bool get_empty_permitted() const { return emptyPermitted_; }
  /// With false, a required list cannot be written without elements.
  void set_empty_permitted(bool permitted) { emptyPermitted_ = permitted; }

 protected:
  std::span<JEXASNObject* const> elements() const {
    return elements_ ? std::span(*elements_) : std::span<JEXASNObject* const>();
  }
  JEXASNObject& insert_element(size_t index);
  virtual JEXASNObject* make_element(std::pmr::polymorphic_allocator<> allocator) const = 0;

 private:
  JEXASNObject& create_element(size_t index);
  void destroy_elements();

  AsnStatus decode_value(const AsnElement& element, AsnStorage& storage) override;
  AsnStatus encode_value(AsnTag tag, JEXBuffer& out) const override;
  bool has_value() const override { return size() != 0; }
  void emptyi() override { destroy_elements(); }

  // The table and the elements lie in the arena of whichever object the list's value came in by.
  std::optional<std::pmr::vector<JEXASNObject*>> elements_;
  bool emptyPermitted_ = true;
};

template <class T>
class JEXASNListOf : public JEXASNList {
 public:
  using value_type = T;
  using iterator = PointeeIterator<T, JEXASNObject*>;
  using const_iterator = PointeeIterator<const T, JEXASNObject*>;

  /// Appends an empty element. Never null: a list that cannot grow throws std::bad_alloc.
  T* add_child() { return &static_cast<T&>(insert_element(size())); }
  /// The same at the front.
  T* add_child_before() { return &static_cast<T&>(insert_element(0)); }
  /// Appends a copy.
  T& push_back(const T& element) { return *add_child() = element; }

  /// Null beyond the end.
  T* get_child(size_t index) { return index < size() ? &(*this)[index] : nullptr; }
  const T* get_child(size_t index) const { return index < size() ? &(*this)[index] : nullptr; }
  T& operator[](size_t index) { return static_cast<T&>(*elements()[index]); }
  const T& operator[](size_t index) const { return static_cast<const T&>(*elements()[index]); }

  iterator begin() { return iterator(elements().data()); }
  iterator end() { return iterator(elements().data() + size()); }
  const_iterator begin() const { return const_iterator(elements().data()); }
  const_iterator end() const { return const_iterator(elements().data() + size()); }

 private:
  JEXASNObject* make_element(std::pmr::polymorphic_allocator<> allocator) const override {
    return allocator.new_object<T>();
  }
};

template <class T>
class JEXASNSequenceOf : public JEXASNListOf<T> {
 public:
  JEX_ASN_CLASS(JEXASNSequenceOf, this->set_tag(AsnTag::Sequence));

  void set_optional(bool optional) override {
    if (optional) this->set_empty_permitted(false);
    JEXASNObject::set_optional(optional);
  }
};

/// The elements keep their order in memory; a set that was built or changed is sorted as it is written.
template <class T>
class JEXASNSetOf : public JEXASNListOf<T> {
 public:
  JEX_ASN_CLASS(JEXASNSetOf, this->set_tag(AsnTag::Set));
};

}  // namespace jex
