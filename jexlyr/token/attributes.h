#pragma once

#include <p11-kit/pkcs11.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/text.h"

namespace jex::pkcs11 {

/// Attributes of an object, to be written, searched for or as they were read. They are wiped like secrets.
class Attributes {
 public:
  Attributes& set(CK_ATTRIBUTE_TYPE type, ByteView bytes) {
    values_[type] = JEXBuffer::secret(bytes);
    return *this;
  }
  Attributes& setText(CK_ATTRIBUTE_TYPE type, std::string_view text) { return set(type, asBytes(text)); }
  Attributes& setFlag(CK_ATTRIBUTE_TYPE type, bool flag) {
    const CK_BBOOL byte = flag ? CK_TRUE : CK_FALSE;
    return set(type, {&byte, 1});
  }
  Attributes& setNumber(CK_ATTRIBUTE_TYPE type, CK_ULONG number) {
    return set(type, {reinterpret_cast<const uint8_t*>(&number), sizeof number});
  }

  bool has(CK_ATTRIBUTE_TYPE type) const { return values_.contains(type); }
  /// Empty when absent.
  ByteView bytes(CK_ATTRIBUTE_TYPE type) const {
    const auto found = values_.find(type);
    return found == values_.end() ? ByteView() : found->second.get();
  }
  JEXString text(CK_ATTRIBUTE_TYPE type) const { return JEXString(asText(bytes(type))); }
  bool flag(CK_ATTRIBUTE_TYPE type, bool whenAbsent = false) const {
    return bytes(type).empty() ? whenAbsent : bytes(type)[0] != CK_FALSE;
  }
  CK_ULONG number(CK_ATTRIBUTE_TYPE type) const {
    CK_ULONG number = CK_UNAVAILABLE_INFORMATION;
    if (bytes(type).size() == sizeof number) std::memcpy(&number, bytes(type).data(), sizeof number);
    return number;
  }

  /// For a module to read; it points into this object.
  std::vector<CK_ATTRIBUTE> asTemplate() const {
    std::vector<CK_ATTRIBUTE> list;
    for (const auto& [type, value] : values_) list.push_back({type, inputPointer(value), value.size()});
    return list;
  }

  /// PKCS#11 knows no const, and some modules refuse a null pointer even to no bytes.
  static CK_BYTE* inputPointer(ByteView bytes) {
    return const_cast<CK_BYTE*>(bytes.empty() ? asBytes("").data() : bytes.data());
  }

 private:
  std::map<CK_ATTRIBUTE_TYPE, JEXBuffer> values_;
};

}  // namespace jex::pkcs11
