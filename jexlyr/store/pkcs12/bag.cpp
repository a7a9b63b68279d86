/*
 * Turns the DER of a SafeContents into a flat list of bags and writes such a list back. Reading
 * sorts each bag by its id into a known type, whose bare value is kept, or into Other, which keeps
 * id and value as encoded so that writing can repeat them. Attributes are held as whole encodings
 * and parsed anew at each lookup. One table of typed bags serves both directions, so what is read
 * through it is written in the same shape.
 */
#include "jexlyr/store/pkcs12/bag.h"

#include "asn1/strings.h"

namespace jex::pkcs12 {
namespace {

using namespace JEXASNOID;

/// A bag whose value is a typed OCTET STRING.
struct TypedBag {
  Bag::Type type;
  const Oid& bagId;
  const Oid& valueId;
};

/// An attribute that PKCS#9 gives a bag once, and the type of string that we read of it.
struct SingleAttribute {
  const Oid& type;
  AsnTag tag;
};

// Repeated attributes of other types are left as they are.
constexpr SingleAttribute kSingleAttributes[] = {
    {VALUE_PKCS9friendlyName, AsnTag::BmpString},
    {VALUE_PKCS9localKeyID, AsnTag::OctetString},
};

constexpr TypedBag kTypedBags[] = {
    {Bag::Type::Certificate, VALUE_PKCS12certBag, VALUE_PKCS9x509Certificate},
    {Bag::Type::Crl, VALUE_PKCS12crlBag, VALUE_PKCS9x509Crl},
    {Bag::Type::ShroudedSecret, VALUE_PKCS12secretBag, VALUE_PKCS12shroudedKeyBag},
};

ByteView typeOf(ByteView attribute) {
  return JEXASNCBuffer(attribute).enter().take_contents(AsnTag::ObjectId);
}

/// Nothing for a bag that we do not know, or whose value holds more than we would write again.
std::optional<Bag> knownBagOf(const AsnElement& bagId, JEXASNCBuffer value) {
  std::optional<Bag> bag;
  if (VALUE_PKCS12keyBag.matches(bagId.contents)) {
    // A key in the clear, hence the buffer for secrets; the shrouded one below is encrypted
    // already.
    bag = {Bag::Type::Key, JEXBuffer::secret(value.take().encoding)};
  } else if (VALUE_PKCS12shroudedKeyBag.matches(bagId.contents)) {
    bag = {Bag::Type::ShroudedKey, JEXBuffer(value.take().encoding)};
  }
  const auto typed = std::ranges::find_if(
      kTypedBags, [&](const TypedBag& known) { return known.bagId.matches(bagId.contents); });
  if (!bag && typed != std::end(kTypedBags)) {
    JEXASNCBuffer fields = value.enter();
    // A known bag with another kind of value, such as a secret bag that holds no shrouded key, is
    // not refused: bagOf keeps it as Other.
    if (!typed->valueId.matches(fields.take_contents(AsnTag::ObjectId))) return std::nullopt;
    JEXASNCBuffer explicitValue = fields.enter(contextTag(0));
    bag = {typed->type, explicitValue.take_octets()};
    if (!explicitValue.at_end() || !fields.at_end()) return std::nullopt;
  }
  return value.at_end() ? bag : std::nullopt;
}

Bag bagOf(const AsnElement& bagId, const AsnElement& bagValue) {
  if (auto bag = knownBagOf(bagId, JEXASNCBuffer(bagValue.contents))) return std::move(*bag);
  // The content is unknown and might be a key, so it is held as a secret.
  Bag other{Bag::Type::Other, JEXBuffer::secret(bagId.encoding)};
  other.value.append(bagValue.encoding);
  return other;
}

void readBags(JEXASNCBuffer safe, std::vector<Bag>& bags, int depth) {
  if (depth > kMaxAsnDepth) throw JEXASNException(AsnStatus::InvalidValue, "bags nest too deeply");
  while (!safe.at_end()) {
    JEXASNCBuffer fields = safe.enter();
    const AsnElement bagId = fields.take(AsnTag::ObjectId);
    AsnElement bagValue = fields.take(contextTag(0));
    Attributes attributes = fields.at_end() ? Attributes() : Attributes(fields.enter(AsnTag::Set));
    fields.expect_end();

    if (VALUE_PKCS12safeContentsBag.matches(bagId.contents)) {
      // Nested bags join the same list, ahead of the bag that held them. Without attributes that
      // bag then disappears.
      readBags(JEXASNCBuffer(bagValue.contents).enter(), bags, depth + 1);
      if (attributes.empty()) continue;
      static constexpr uint8_t kNoBags[] = {0xA0, 0x02, 0x30, 0x00};  // It stays for its attributes' sake.
      // The four bytes are a [0] around an empty SEQUENCE. The nested bags are in the list
      // already, and keeping the old value would write them twice. Only the encoding needs
      // replacing, since bagOf finds no known type for this id and stores the encoding.
      bagValue.encoding = kNoBags;
    }
    bags.push_back(bagOf(bagId, bagValue));
    bags.back().attributes = std::move(attributes);
  }
}

void writeIdAndValue(DerWriter& writer, const Bag& bag) {
  if (bag.type == Bag::Type::Other) return writer.add_encoded(bag.value);
  for (const TypedBag& typed : kTypedBags) {
    if (typed.type != bag.type) continue;
    writer.add_oid(typed.bagId);
    return writer.nest(contextTag(0), [&] {
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_oid(typed.valueId);
        writer.nest(contextTag(0), [&] { writer.add(AsnTag::OctetString, bag.value); });
      });
    });
  }
  // Only Key and ShroudedKey get here. A new type needs a row in kTypedBags or a case of its own,
  // or it would be written under the id of a shrouded key.
  writer.add_oid(bag.type == Bag::Type::Key ? VALUE_PKCS12keyBag : VALUE_PKCS12shroudedKeyBag);
  writer.nest(contextTag(0), [&] { writer.add_encoded(bag.value); });
}

}  // namespace

Attributes::Attributes(JEXASNCBuffer set) {
  while (!set.at_end()) {
    const ByteView attribute = set.take().encoding;
    JEXASNCBuffer fields = JEXASNCBuffer(attribute).enter();
    // The results are not used: these two steps test the shape, an id and then a SET, before the
    // attribute is stored.
    fields.take_contents(AsnTag::ObjectId);
    fields.enter(AsnTag::Set);
    attributes_.emplace_back(attribute);
  }
  // Of several, the one that is read is kept alone: we write the attributes as a DER SET, in their sorted
  // order, which could put another one first.
  for (const SingleAttribute& single : kSingleAttributes) {
    const auto isOfType = [&](ByteView attribute) { return single.type.matches(typeOf(attribute)); };
    if (std::ranges::count_if(attributes_, isOfType) < 2) continue;
    // Copied out before remove() erases its source. If the first friendlyName has a value of
    // another string type and the second is a BMPString "b", "b" is kept; if none is readable, all
    // of them go.
    const std::optional<JEXBuffer> value = stringValue(single.type, single.tag);
    remove(single.type);
    // Qualified because the parameter `set` hides the method.
    if (value) Attributes::set(single.type, single.tag, *value);
  }
}

void Attributes::writeTo(DerWriter& writer) const {
  if (empty()) return;
  writer.nest_sorted(AsnTag::Set, [&] {
    for (const JEXBuffer& attribute : attributes_) writer.add_encoded(attribute);
  });
}

bool Attributes::has(const Oid& type) const {
  return std::ranges::any_of(attributes_,
                             [&](ByteView attribute) { return type.matches(typeOf(attribute)); });
}

void Attributes::remove(const Oid& type) {
  std::erase_if(attributes_, [&](ByteView attribute) { return type.matches(typeOf(attribute)); });
}

// The new attribute goes to the end. `contents` must not point into an attribute of the same type,
// as that is erased before the contents are written.
void Attributes::set(const Oid& type, AsnTag tag, ByteView contents) {
  remove(type);
  DerWriter writer(attributes_.emplace_back());
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_oid(type);
    writer.nest(AsnTag::Set, [&] { writer.add(tag, contents); });
  });
}

std::optional<JEXBuffer> Attributes::stringValue(const Oid& type, AsnTag tag) const {
  for (const JEXBuffer& attribute : attributes_) {
    JEXASNCBuffer fields = JEXASNCBuffer(attribute).enter();
    if (!type.matches(fields.take_contents(AsnTag::ObjectId))) continue;
    AsnElement value;
    // Fresh for each attribute, so that octets from a failed attempt do not end up in a later
    // value.
    JEXBuffer octets;
    if (fields.enter(AsnTag::Set).read(value) == AsnStatus::Ok && value.tag == tag &&
        value.append_octets(octets) == AsnStatus::Ok) {
      return octets;
    }
  }
  return std::nullopt;
}

std::optional<JEXString> Attributes::friendlyName() const {
  const auto units = stringValue(VALUE_PKCS9friendlyName, AsnTag::BmpString);
  JEXString name;
  // No units at all means no name, but a lone terminator is an empty name. setFriendlyName("")
  // stores the bytes 00 00, which convert to a single zero character and are cut to "" below.
  if (!units || units->empty() || stringToUtf8(AsnTag::BmpString, *units, name) != AsnStatus::Ok) {
    return std::nullopt;
  }
  // Some writers add a terminator, and no caller could ask for a label with a zero in it.
  return name.substr(0, name.find('\0'));
}

void Attributes::setFriendlyName(std::string_view name) {
  JEXString text(name);
  if (text.empty()) text.push_back('\0');  // Or it would not be read back as it is.
  JEXASNBMPString units;
  // Converted ahead of set(), which removes the old name first.
  check(units.set_value_UTF8_checked(text));
  set(VALUE_PKCS9friendlyName, AsnTag::BmpString, units.get_value());
}

std::optional<JEXString> Attributes::localKeyId() const {
  const auto id = stringValue(VALUE_PKCS9localKeyID, AsnTag::OctetString);
  // The id is raw bytes carried in a string, not necessarily text.
  return id ? std::optional<JEXString>(asText(*id)) : std::nullopt;
}

void Attributes::setLocalKeyId(std::string_view id) {
  set(VALUE_PKCS9localKeyID, AsnTag::OctetString, asBytes(id));
}

void readSafeContents(ByteView encoding, std::vector<Bag>& bags) {
  JEXASNCBuffer reader(encoding);
  // Bags are appended as they are read, so after an exception `bags` may hold some of them.
  readBags(reader.enter(), bags, 0);
  reader.expect_end();
}

void writeBag(DerWriter& writer, const Bag& bag) {
  writer.nest(AsnTag::Sequence, [&] {
    writeIdAndValue(writer, bag);
    bag.attributes.writeTo(writer);
  });
}

JEXBuffer encodeSafeContents(const std::vector<Bag>& bags, bool (*wanted)(const Bag&)) {
  JEXBuffer safe = JEXBuffer::secret();
  DerWriter writer(safe);
  writer.nest(AsnTag::Sequence, [&] {
    for (const Bag& bag : bags) {
      // Bags keep their order. If none is taken, the result is still an empty SEQUENCE, 30 00, and
      // not an empty buffer.
      if (!wanted || wanted(bag)) writeBag(writer, bag);
    }
  });
  return safe;
}

}  // namespace jex::pkcs12
