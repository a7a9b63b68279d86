/*
 * Joins the certificates, keys and notes on a token into items with record ids. Certificates are
 * read first, because a private key may have to borrow its public numbers from one; then each note
 * claims the objects it describes, and what no note claimed is added as foreign. The flag `taken`
 * and the set usedKeys_ carry those claims from step to step. Where a private key's partner is in
 * doubt, a trial signature decides, and its outcome is kept in the caller's Proofs.
 */
#include <algorithm>
#include <set>

#include "asn1/strings.h"
#include "jexlyr/crypto/signature.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/token/contents.h"
#include "jexlyr/token/note.h"

namespace jex::pkcs11 {
namespace {

using Algorithm = JEXKRYKey::Algorithm;

/// So that they lie below those of our own items, which count microseconds.
constexpr size_t kForeignIdBytes = 6;

/// A key or a certificate.
struct Object {
  Handle handle;
  JEXBuffer id;
  JEXString label;
  Algorithm algorithm = Algorithm::Unknown;
  bool isPrivate = false;
  // Where the object shows a public key that we can read.
  JEXBuffer publicKeyInfo = {};
  // Empty when the public key is absent or unreadable; such an object is no partner for a private
  // key.
  JEXBuffer fingerprint = {};
  // Of a certificate.
  CertRef certificate = {};
  JEXBuffer digest = {};
  bool trusted = false;

  // For a public key, that a private key has it; for a certificate, that a note has it. Two notes
  // about equal certificates thus get a copy each.
  bool taken = false;

  // An unreadable key leaves the object as it was. Otherwise the algorithm comes from the key
  // itself and replaces the one the token named.
  void setPublicKey(ByteView info) {
    fingerprint = fingerprintOf(info);
    if (fingerprint.empty()) return;
    publicKeyInfo.assign(info);
    algorithm = JEXKRYKey::fromPublicKeyInfo(info).getAlgorithm();
  }
};

Algorithm algorithmOf(CK_KEY_TYPE type) {
  switch (type) {
    case CKK_RSA: return Algorithm::RSA;
    case CKK_EC: return Algorithm::EC;
    case CKK_DSA: return Algorithm::DSA;
    default: return Algorithm::Unknown;
  }
}

/// Empty for a label that a caller could not name. Some programs store the C string's terminator.
JEXString usableLabel(const JEXString& label) {
  // "web" with a terminator becomes "web". Without one, find() gives npos and substr() keeps the
  // whole text.
  const JEXString text = label.substr(0, label.find('\0'));
  return isUtf8(text) ? text : JEXString();
}

// Good for one read(), which moves the result out.
class Reader {
 public:
  Reader(const std::shared_ptr<Session>& session, Proofs& proofs) : session_(session), proofs_(proofs) {}

  Contents read() {
    readCertificates();
    readKeys();
    for (const Note& note : Note::readAll(*session_)) {
      // The first note for a record id wins, so the latest revision has to come first.
      const bool replaced = contents_.entries.contains(note.recordId);
      if (replaced || !holds([&] { return addNoted(note); })) contents_.staleNotes.push_back(note.object);
    }
    for (const Object& certificate : certificates_) {
      if (!certificate.taken) addForeignCertificate(certificate);
    }
    for (const Contents::Key& key : contents_.keys) {
      // A second copy of a key gets no item, whether the first was used by a note, by a
      // certificate or by this very loop. The set can hold a null, from items without a key, hence
      // the test of `used`.
      const auto standsFor = [&](const Contents::Key* used) { return used && key.isCopyOf(*used); };
      if (!usedKeys_.contains(&key) && std::ranges::none_of(usedKeys_, standsFor)) addForeignKey(key);
    }
    // Entries point at elements of the list of keys. Moving a list keeps its elements in place,
    // whereas copies of the entries would point into the old one.
    return std::move(contents_);
  }

 private:
  std::vector<Handle> stored(CK_OBJECT_CLASS objectClass) const {
    return session_->find(Attributes().setFlag(CKA_TOKEN, true).setNumber(CKA_CLASS, objectClass));
  }

  void readCertificates() {
    for (const Handle handle : stored(CKO_CERTIFICATE)) {
      const Attributes read = session_->read(handle, {CKA_ID, CKA_LABEL, CKA_VALUE, CKA_TRUSTED});
      Object object{handle, JEXBuffer(read.bytes(CKA_ID)), usableLabel(read.text(CKA_LABEL))};
      try {
        object.certificate = CertRecord::fromDer(read.bytes(CKA_VALUE));
      } catch (const JEXASNException&) {
        // readKeys() marks the keys with this id as perhaps needed. An empty id is left out, as it
        // would mark every key that has none.
        if (!object.id.empty()) idsOfUnknownCertificates_.push_back(object.id);
        continue;
      }
      object.setPublicKey(object.certificate->subjectPublicKeyInfo());
      object.digest.assign(sha256(object.certificate->der()));
      object.trusted = read.flag(CKA_TRUSTED);
      certificates_.push_back(std::move(object));
    }
  }

  std::vector<Object> keyObjects(CK_OBJECT_CLASS objectClass) const {
    std::vector<Object> objects;
    for (const Handle handle : stored(objectClass)) {
      const Attributes read = session_->read(handle, {CKA_ID, CKA_LABEL, CKA_KEY_TYPE, CKA_PRIVATE});
      Object object{handle, JEXBuffer(read.bytes(CKA_ID)), usableLabel(read.text(CKA_LABEL)),
                    algorithmOf(read.number(CKA_KEY_TYPE)), read.flag(CKA_PRIVATE)};
      // A key of another type gives no item, and is not counted in partnerOf() either.
      if (object.algorithm == Algorithm::Unknown) continue;
      if (const auto key = readPublicKey(*session_, handle)) object.setPublicKey(key->getKeyBlob());
      objects.push_back(std::move(object));
    }
    return objects;
  }

  /// The public key or certificate of a private key. One that shows no public numbers must go by its id.
  /// Where that leaves a doubt it is asked for proof, as a wrong guess could destroy it with another's
  /// certificate.
  Object* partnerOf(const Object& key, std::vector<Object>& objects) {
    const auto sameId = [&](const Object& other) {
      return other.algorithm == key.algorithm && other.id == key.id;
    };
    std::vector<Object*> candidates;
    for (Object& other : objects) {
      if (!other.taken && !other.fingerprint.empty() && sameId(other)) candidates.push_back(&other);
    }
    // The same label makes a candidate likelier, so it is tried first, which can save a slow
    // signature.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const Object* other) { return other->label == key.label; });

    // The id alone is enough only when it is not empty and links exactly one candidate to one
    // private key. If two RSA private keys have the id 01 and one certificate has it too, the
    // count is 2 and a proof is needed.
    const bool certain =
        !key.id.empty() && candidates.size() == 1 && std::ranges::count_if(privateKeys_, sameId) == 1;
    const auto found = std::ranges::find_if(candidates, [&](const Object* other) {
      // A key that shows its own numbers is compared by them, and no signature is made.
      if (!key.fingerprint.empty()) return other->fingerprint == key.fingerprint;
      return certain || proofOf(key.handle, other->publicKeyInfo) == Proof::Given;
    });
    return found == candidates.end() ? nullptr : *found;
  }

  Proof proofOf(Handle privateKey, ByteView publicKeyInfo) {
    // The entry starts as NotToBeHad and keeps that if signing fails, so the same pair is not
    // tried again at the next reading.
    const auto [known, isNew] =
        proofs_.try_emplace({privateKey, JEXString(asText(publicKeyInfo))}, Proof::NotToBeHad);
    if (!isNew) return known->second;
    const JEXKRYKey publicKey = JEXKRYKey::fromPublicKeyInfo(publicKeyInfo);
    // A trial key from the private object and the supposed public key. It has no id and serves
    // only for this check.
    const JEXKRYKey key(std::make_shared<const TokenKey>(
        session_, TokenKey::Life::Stored, ByteView(), Session::KeyPair{.privateKey = privateKey}, publicKey));
    try {
      known->second = JEXKRYUtility::checkKeyPair({publicKey, key}) ? Proof::Given : Proof::Refuted;
    } catch (const JEXPKCS11Exception&) {  // A key need not be one for signing.
    }
    return known->second;
  }

  void readKeys() {
    std::vector<Object> publicKeys = keyObjects(CKO_PUBLIC_KEY);
    // The list must be complete before the first partnerOf(), which counts the private keys that
    // share an id.
    privateKeys_ = keyObjects(CKO_PRIVATE_KEY);
    for (const Object& key : privateKeys_) {
      Object* publicKey = partnerOf(key, publicKeys);
      // The key's own numbers come first, then those of a public key object, and a certificate's
      // only when there is neither.
      const Object* shown = !key.fingerprint.empty() ? &key
                            : publicKey              ? publicKey
                                                     : partnerOf(key, certificates_);
      // Without public numbers the key cannot be matched to anything, so it is left out of the
      // contents.
      if (!shown) continue;
      if (publicKey) publicKey->taken = true;

      const Session::KeyPair objects{publicKey ? publicKey->handle : CK_INVALID_HANDLE, key.handle};
      contents_.keys.push_back(
          {std::make_shared<const TokenKey>(session_, TokenKey::Life::Stored, key.id, objects,
                                            JEXKRYKey::fromPublicKeyInfo(shown->publicKeyInfo)),
           key.label, std::ranges::count(idsOfUnknownCertificates_, key.id) != 0, key.isPrivate,
           shown != &key});
      // The address stays valid as more keys are added, because the container is a list.
      keysByFingerprint_.emplace(asText(shown->fingerprint), &contents_.keys.back());
    }
  }

  /// The id only chooses between copies of one key.
  const Contents::Key* keyWith(ByteView fingerprint, ByteView id) const {
    const auto [first, end] = keysByFingerprint_.equal_range(JEXString(asText(fingerprint)));
    // With copies under the ids 01 and 02, asking for 02 gives the second, asking for 03 gives the
    // first, and an unknown fingerprint gives null.
    const auto same =
        std::find_if(first, end, [&](const auto& key) { return sameBytes(key.second->key->id(), id); });
    return first == end ? nullptr : (same == end ? first : same)->second;
  }

  /// The label only chooses between copies of one certificate.
  Object* certificateOf(const Note& note) {
    Object* found = nullptr;
    for (Object& object : certificates_) {
      // The content of a certificate's note is the SHA-256 of its DER, not the certificate.
      if (object.taken || object.digest != note.content) continue;
      if (!found || object.label == note.label) found = &object;
    }
    return found;
  }

  static KeyRef partOf(const Contents::Key* key) {
    return key ? StoredKey::clear(JEXKRYKey(key->key)) : nullptr;
  }

  static Contents::Entry entryOf(const Object& object, const Contents::Key* key) {
    // A certificate without a label goes by that of its key.
    const JEXString& label = object.label.empty() && key ? key->label : object.label;
    return {{key ? ItemKind::KeyCert : ItemKind::Cert, label, {object.certificate, nullptr, partOf(key)}},
            key,
            object.handle};
  }

  /// None when an object that it needs is gone.
  std::optional<Contents::Entry> entryOf(const Note& note) {
    if (note.kind == ItemKind::Cert || note.kind == ItemKind::KeyCert) {
      Object* object = certificateOf(note);
      if (!object) return std::nullopt;
      object->taken = true;
      // If the key is gone, keyWith() gives null and the item becomes a plain certificate instead
      // of being lost.
      return entryOf(*object,
                     note.kind == ItemKind::KeyCert ? keyWith(object->fingerprint, note.keyId) : nullptr);
    }

    // The note of a lone key has the public key as its content, which serves only to find the key;
    // for a request or CRL the content is the item's encoding.
    const auto encoding =
        note.kind == ItemKind::Key ? nullptr : std::make_shared<const JEXBuffer>(note.content);
    JEXStoreItem item(note.kind, usableLabel(note.label), {nullptr, encoding, nullptr});
    if (note.kind == ItemKind::Crl) return Contents::Entry{item};

    const Contents::Key* key =
        keyWith(fingerprintOf(encoding ? item.subjectPublicKeyInfo() : note.content.get()), note.keyId);
    if (!key) return std::nullopt;
    item.setParts({nullptr, encoding, partOf(key)});
    return Contents::Entry{item, key};
  }

  bool addNoted(const Note& note) {
    auto entry = entryOf(note);
    if (!entry) return false;
    entry->item.setTrusted(note.trusted);
    entry->item.setDefault(note.isDefault);
    entry->note = note.object;
    entry->revision = note.revision;
    add(std::move(*entry), note.recordId);
    return true;
  }

  Proof proofOf(const Contents::Key& key) {
    // Numbers that the private key shows itself need no signature.
    if (!key.isPublicKeyBorrowed) return Proof::Given;
    return proofOf(key.key->objects().privateKey, key.key->publicKey().getKeyBlob());
  }

  /// Anyone can put a certificate on a token, without the PIN. So it is trusted only if the security officer
  /// has marked it, or if its key is one of the user's.
  void addForeignCertificate(const Object& object) {
    const Contents::Key* key = keyWith(object.fingerprint, object.id);
    // Having no key counts as Refuted and gives a plain certificate. With NotToBeHad the item
    // still gets the key, but the key does not make it trusted.
    const Proof proof = key ? proofOf(*key) : Proof::Refuted;
    Contents::Entry entry = entryOf(object, proof == Proof::Refuted ? nullptr : key);
    entry.item.setTrusted(object.trusted || (proof == Proof::Given && key->isPrivate));
    addForeign(std::move(entry), object.certificate->der(), object.id);
  }

  void addForeignKey(const Contents::Key& key) {
    addForeign({{ItemKind::Key, key.label, {nullptr, nullptr, partOf(&key)}}, &key},
               key.key->publicKey().getKeyBlob(), key.key->id());
  }

  /// Its record id comes from what it is, so that every reading gives the same.
  void addForeign(Contents::Entry entry, ByteView encoding, ByteView id) {
    // The label is part of the identity, so relabelling a foreign object gives it another record
    // id.
    JEXBuffer identity(encoding);
    identity.append(id);
    identity.append(asBytes(entry.item.getLabelAsString()));
    const Sha256Value digest = sha256(identity);
    int64_t recordId = 0;
    // Six bytes, highest first, give a number below 2^48: 0, 0, 0, 0, 1, 2 make 258. If that is
    // taken, as by an identical object, the next free number is used, and 0 is passed over.
    for (size_t i = 0; i < kForeignIdBytes; ++i) recordId = recordId << 8 | digest[i];
    while (recordId == 0 || contents_.entries.contains(recordId)) ++recordId;
    add(std::move(entry), recordId);
  }

  void add(Contents::Entry entry, int64_t recordId) {
    // The name is made from the record id, so it is as stable as that is. It comes after
    // addForeign() has hashed the empty label.
    if (entry.item.getLabelAsString().empty()) entry.item.setLabel("unnamed " + std::to_string(recordId));
    entry.item.setRecordId(recordId);
    usedKeys_.insert(entry.key);
    // emplace() would not replace an existing entry; both callers have made sure that the id is
    // free.
    contents_.entries.emplace(recordId, std::move(entry));
  }

  const std::shared_ptr<Session>& session_;
  Proofs& proofs_;
  std::vector<Object> certificates_;
  std::vector<JEXBuffer> idsOfUnknownCertificates_;
  // A member, as partnerOf() looks at all of them while pairing one.
  std::vector<Object> privateKeys_;
  std::multimap<JEXString, const Contents::Key*> keysByFingerprint_;
  std::set<const Contents::Key*> usedKeys_;
  Contents contents_;
};

}  // namespace

JEXBuffer fingerprintOf(ByteView subjectPublicKeyInfo) {
  JEXBuffer fingerprint;
  holds([&] {
    fingerprint = JEXKRYUtility::getPairFingerprint(JEXKRYKey::fromPublicKeyInfo(subjectPublicKeyInfo));
    return true;
  });
  return fingerprint;
}

Contents readContents(const std::shared_ptr<Session>& session, Proofs& proofs) {
  return Reader(session, proofs).read();
}

}  // namespace jex::pkcs11
