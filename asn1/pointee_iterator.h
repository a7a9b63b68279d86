/*
 * Steps through an array of pointers, hiding the second indirection.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace jex {

/// Walks an array of pointers and yields what they point at, as T.
template <class T, class Pointer>
class PointeeIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = std::remove_const_t<T>;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;

  PointeeIterator() = default;
  explicit PointeeIterator(const Pointer* position) : position_(position) {}

  // The cast is unchecked when Pointer leads to a base of T, so each element must really be a T.
  T& operator*() const { return static_cast<T&>(**position_); }
  T* operator->() const { return &**this; }
  PointeeIterator& operator++() { return *this = PointeeIterator(position_ + 1); }
  PointeeIterator& operator--() { return *this = PointeeIterator(position_ - 1); }
  // position_++ yields the old position, from which the returned copy is built.
  PointeeIterator operator++(int) { return PointeeIterator(position_++); }
  PointeeIterator operator--(int) { return PointeeIterator(position_--); }
  bool operator==(const PointeeIterator&) const = default;

 private:
  // Default-made iterators are equal but must not be dereferenced.
  const Pointer* position_ = nullptr;
};

}  // namespace jex
