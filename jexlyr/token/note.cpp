/*
 * Turns the facts about a store item into a data object on the token and back. about() gathers
 * them, toObject() stores the label as an attribute and the rest as one DER sequence, and
 * readAll() finds and decodes such objects. toObject() and decodeNote() must keep the same order
 * of members.
 */
#include "jexlyr/token/note.h"

#include <algorithm>

#include "asn1/writer.h"
#include "jexlyr/crypto/algorithms.h"

namespace jex::pkcs11 {
namespace {

constexpr std::string_view kApplication = "JEXKM";
constexpr int64_t kVersion = 1;
// Bits of one number, so an item that is both trusted and default is written as 3.
constexpr int64_t kTrusted = 1;
constexpr int64_t kDefault = 2;
/// Leaves room to count on, and for a composite store to add its bit.
constexpr int64_t kMaxNumber = int64_t{1} << 60;
/// A kind is written as its index.
constexpr ItemKind kKinds[] = {ItemKind::Cert, ItemKind::KeyCert, ItemKind::Key, ItemKind::Request,
                               ItemKind::Crl};

// Both the search template and the base of each new note: an attribute added here would also hide
// the notes stored without it.
Attributes anyNote(const Session& session) {
  Attributes object;
  object.setNumber(CKA_CLASS, CKO_DATA).setText(CKA_APPLICATION, kApplication);
  object.setFlag(CKA_TOKEN, true).setFlag(CKA_PRIVATE, session.isLoginRequired());
  return object;
}

int64_t takeNumber(JEXASNCBuffer& reader, int64_t least, int64_t most) {
  const int64_t number = reader.take_integer();
  if (number < least || number > most) throw JEXASNException(AsnStatus::OutOfRange);
  return number;
}

// Answers nothing if a member is malformed or out of range, the version differs, or data follows
// the last member.
std::optional<Note> decodeNote(ByteView der) try {
  JEXASNCBuffer members = membersOf(der);
  takeNumber(members, kVersion, kVersion);
  Note note;
  note.recordId = takeNumber(members, 1, kMaxNumber);
  note.revision = takeNumber(members, 0, kMaxNumber);
  // The range check keeps the index within the array. Stored notes rely on the order of kKinds.
  note.kind = kKinds[takeNumber(members, 0, std::ssize(kKinds) - 1)];
  // Other bits are ignored: 6 reads as default but not trusted.
  const int64_t flags = members.take_integer();
  note.trusted = flags & kTrusted;
  note.isDefault = flags & kDefault;
  note.keyId = members.take_octets();
  note.content = members.take_octets();
  members.expect_end();
  return note;
} catch (const JEXASNException&) {
  return std::nullopt;
}

// A certificate is represented by its hash, a bare key by its public key, and anything else by its
// full encoding.
JEXBuffer contentOf(const JEXStoreItem& item) {
  if (item.parts().certificate) return JEXBuffer(sha256(item.encoding()));
  if (item.is<JEXKeyItem>()) return item.getPrivateKey().getExternalKey()->publicKey().getKeyBlob();
  return JEXBuffer(item.encoding());
}

}  // namespace

Note Note::about(const JEXStoreItem& item, ByteView keyId, int64_t revision) {
  return {.label = item.getLabelAsString(),
          .recordId = item.recordId(),
          .revision = revision,
          .kind = item.kind(),
          .trusted = item.isTrusted(),
          .isDefault = item.isDefault(),
          .keyId = JEXBuffer(keyId),
          .content = contentOf(item)};
}

std::vector<Note> Note::readAll(const Session& session) {
  std::vector<Note> notes;
  for (const Handle handle : session.find(anyNote(session))) {
    const Attributes object = session.read(handle, {CKA_LABEL, CKA_VALUE});
    auto note = decodeNote(object.bytes(CKA_VALUE));
    if (!note) continue;
    note->object = handle;
    note->label = object.text(CKA_LABEL);
    notes.push_back(std::move(*note));
  }
  // Groups the notes of a record, newest revision first: (7, 2), (7, 0), (8, 1). Decoded revisions
  // are never negative, so the negation cannot overflow.
  std::ranges::sort(notes, {}, [](const Note& note) { return std::pair(note.recordId, -note.revision); });
  return notes;
}

Attributes Note::toObject(const Session& session) const {
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_integer(kVersion);
    writer.add_integer(recordId);
    writer.add_integer(revision);
    writer.add_integer(std::ranges::find(kKinds, kind) - kKinds);
    writer.add_integer((trusted ? kTrusted : 0) | (isDefault ? kDefault : 0));
    writer.add(AsnTag::OctetString, keyId);
    writer.add(AsnTag::OctetString, content);
  });
  return anyNote(session).setText(CKA_LABEL, label).set(CKA_VALUE, der);
}

}  // namespace jex::pkcs11
