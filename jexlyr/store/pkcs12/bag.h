// The bags of a PKCS#12 file and their attributes (RFC 7292, 4.2).
#pragma once

#include <optional>
#include <vector>

#include "asn1/writer.h"
#include "base/text.h"

namespace jex::pkcs12 {

/// Those that we do not understand are carried along as they were read.
class Attributes {
 public:
  Attributes() = default;
  explicit Attributes(JEXASNCBuffer set);
  /// Adds nothing when there are none.
  void writeTo(DerWriter& writer) const;

  bool empty() const { return attributes_.empty(); }
  bool has(const Oid& type) const;
  void remove(const Oid& type);
  /// Replaces the attribute by one with a single primitive value.
  void set(const Oid& type, AsnTag tag, ByteView contents);

  /// As UTF-8. A name that has no characters at all, or is no text, counts as none.
  std::optional<JEXString> friendlyName() const;
  void setFriendlyName(std::string_view name);
  std::optional<JEXString> localKeyId() const;
  void setLocalKeyId(std::string_view id);

  bool hasNameAndKeyId() const { return localKeyId() && friendlyName(); }

 private:
  /// The first value, if it is a string of that type.
  std::optional<JEXBuffer> stringValue(const Oid& type, AsnTag tag) const;

  std::vector<JEXBuffer> attributes_;  // Whole encodings.
};

struct Bag {
  enum class Type {
    Certificate,
    Crl,
    Key,             ///< A PrivateKeyInfo.
    ShroudedKey,     ///< An EncryptedPrivateKeyInfo.
    ShroudedSecret,  ///< The same in a secret bag, which is how Java keeps a symmetric key.
    Other,           ///< The value is the encoding of the bagId and the bagValue, one after the other.
  };

  bool isShrouded() const { return type == Type::ShroudedKey || type == Type::ShroudedSecret; }

  Type type;
  JEXBuffer value;
  Attributes attributes = {};
  /// Of a shrouded key that the image's own key did not write, once it is read: the same key under the
  /// vault's holding key, which opens it without deriving. Empty for one that the password does not open,
  /// which is `sealed`.
  JEXBuffer underHoldingKey = {};
  bool sealed = false;
};

/// Appends the bags of a SafeContents. Those of a nested one are taken out of it.
void readSafeContents(ByteView encoding, std::vector<Bag>& bags);
void writeBag(DerWriter& writer, const Bag& bag);
/// A SafeContents of the bags that `wanted` takes, all of them by default. Sensitive, as key bags may be in
/// the clear.
JEXBuffer encodeSafeContents(const std::vector<Bag>& bags, bool (*wanted)(const Bag&) = nullptr);

}  // namespace jex::pkcs12
