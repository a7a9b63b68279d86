#pragma once

#include <memory>
#include <vector>

#include "asn1/pointee_iterator.h"

namespace jex {

/// A row of whole objects, such as a chain of certificates. It owns them, holds no null, and can be moved.
template <class T>
class JEXASNTemplateContainer {
 public:
  using value_type = T;
  using iterator = PointeeIterator<T, std::unique_ptr<T>>;
  using const_iterator = PointeeIterator<const T, std::unique_ptr<T>>;

  size_t size() const { return objects_.size(); }
  [[nodiscard]] bool empty() const { return objects_.empty(); }

  T& push_back(std::unique_ptr<T> object) { return *objects_.emplace_back(std::move(object)); }
  /// Appends a copy.
  T& push_back(const T& object) { return push_back(std::make_unique<T>(object)); }
  /// Appends an empty object.
  T& emplace_back() { return push_back(std::make_unique<T>()); }

  /// Takes an object out and hands it over.
  std::unique_ptr<T> erase(size_t index) {
    auto object = std::move(objects_[index]);
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(index));
    return object;
  }

  T& operator[](size_t index) { return *objects_[index]; }
  const T& operator[](size_t index) const { return *objects_[index]; }
  T& front() { return *objects_.front(); }
  const T& front() const { return *objects_.front(); }

  iterator begin() { return iterator(objects_.data()); }
  iterator end() { return iterator(objects_.data() + size()); }
  const_iterator begin() const { return const_iterator(objects_.data()); }
  const_iterator end() const { return const_iterator(objects_.data() + size()); }

 private:
  std::vector<std::unique_ptr<T>> objects_;
};

}  // namespace jex
