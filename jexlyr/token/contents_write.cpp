#include <algorithm>
#include <set>

#include "base/scope_exit.h"
#include "base/text.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/token/contents.h"
#include "jexlyr/token/note.h"

namespace jex::pkcs11 {
namespace {

using Entry = Contents::Entry;
using Key = Contents::Key;

/// Random, so that no other object shows it; as text, as it may stand for a label for a moment.
constexpr size_t kMarkBytes = 16;

Attributes certificateObject(const JEXStoreItem& item, ByteView keyId) {
  const CertRecord& certificate = *item.certificate();
  Attributes object;
  object.setNumber(CKA_CLASS, CKO_CERTIFICATE).setNumber(CKA_CERTIFICATE_TYPE, CKC_X_509);
  object.setFlag(CKA_TOKEN, true).setFlag(CKA_PRIVATE, false);
  object.setText(CKA_LABEL, item.getLabelAsString()).set(CKA_ID, keyId).set(CKA_VALUE, certificate.der());
  object.set(CKA_SUBJECT, certificate.subject()).set(CKA_ISSUER, certificate.issuer());
  object.set(CKA_SERIAL_NUMBER, certificate.serialNumber());
  return object;
}

/// A stored copy of a transient key has its id. A handle alone proves nothing: modules use them again.
bool isSameKey(const TokenKey& stored, const TokenKey& key) {
  return sameBytes(stored.id(), key.id()) &&
         stored.publicKey().getKeyBlob() == key.publicKey().getKeyBlob() &&
         (key.isTransient() || stored.objects().privateKey == key.objects().privateKey);
}

class Writer {
 public:
  Writer(Session& session, const Contents& contents, std::span<const Handle> stored)
      : session_(session), contents_(contents), stored_(stored) {}

  /// `changed` has, by record id, what is to become of each item: null for nothing.
  void write(const std::map<int64_t, const JEXStoreItem*>& changed) {
    for (const auto& [id, entry] : contents_.entries) {
      if (changed.contains(id)) {
        leaving_.push_back(&entry);
      } else if (entry.key) {
        users_[entry.key].push_back(entry.item.getLabelAsString());
      }
    }

    ScopeExit takeBack([this] { undo(); });
    for (const auto& [id, item] : changed) {
      if (item) put(*item);
    }
    for (const Entry* entry : leaving_) passKeyOn(*entry);

    const std::vector<Handle> doomed = unusedObjects();
    for (const Handle object : doomed) {
      if (!session_.read(object, {CKA_DESTROYABLE}).flag(CKA_DESTROYABLE, true))
        throw JEXPKCS11Exception(StoreError::ObjectFunctionFailed, "the object may not be destroyed");
    }
    for (const Handle object : doomed) {
      session_.destroy(object);
      takeBack.dismiss();  // From here on, the new objects may be all that is left of an item.
    }
    takeBack.dismiss();
    for (const Handle note : contents_.staleNotes) session_.discard(note);
  }

 private:
  /// The key comes last. Callers can delete a certificate that a kill has left alone, but not a key.
  void put(const JEXStoreItem& item) {
    const auto found = contents_.entries.find(item.recordId());
    const Entry* before = found == contents_.entries.end() ? nullptr : &found->second;
    const TokenKey* key = item.parts().key ? TokenKey::behind(item.getPrivateKey()) : nullptr;
    const ByteView keyId = key ? key->id() : ByteView();

    if (item.parts().certificate) putCertificate(item, keyId, before);
    // Its value is a mark already: no other note has its record id and revision.
    const Attributes note = Note::about(item, keyId, before ? before->revision + 1 : 0).toObject(session_);
    create(note, [&] { return session_.create(note); });
    if (key) putKey(item, *key);
  }

  void putKey(const JEXStoreItem& item, const TokenKey& key) {
    // A reader would not find the two to belong together.
    if (!item.is<JEXKeyItem>() &&
        fingerprintOf(item.subjectPublicKeyInfo()) != fingerprintOf(key.publicKey().getKeyBlob())) {
      throw JEXKRYException(CryptoError::InvalidKey, "the private key is not that of the public key");
    }

    const auto stored =
        std::ranges::find_if(contents_.keys, [&](const Key& other) { return isSameKey(*other.key, key); });
    if (stored != contents_.keys.end()) {
      users_[&*stored].push_back(item.getLabelAsString());
    } else if (!key.isTransient()) {
      throw JEXPKCS11Exception(StoreError::ObjectFunctionFailed, "the key is no longer on the token");
    } else if (copiedKeys_.insert(&key).second) {
      Attributes kept;
      kept.setFlag(CKA_TOKEN, true).setText(CKA_LABEL, item.getLabelAsString());
      // The id is a mark already: the key was made in this session with a random one, and only the objects
      // that this write made show it.
      const Attributes mark = Attributes().set(CKA_ID, key.id());
      // The public key first: without it, a private EC key could be neither listed nor deleted.
      for (const Handle object : {key.objects().publicKey, key.objects().privateKey}) {
        if (!create(mark, [&] { return session_.copy(object, kept); }))
          throw JEXPKCS11Exception(StoreError::ObjectFunctionFailed, "the token cannot copy keys");
      }
    }
  }

  /// A certificate that stays keeps whatever other programs have put in its object.
  void putCertificate(const JEXStoreItem& item, ByteView keyId, const Entry* before) {
    const auto canServe = [&](const Entry* entry) {
      return entry && entry->item.parts().certificate && !keptCertificates_.contains(entry->certificate) &&
             sameBytes(entry->item.encoding(), item.encoding());
    };
    if (!canServe(before)) {
      const auto other = std::ranges::find_if(leaving_, canServe);
      if (other == leaving_.end()) {
        Attributes object = certificateObject(item, keyId);
        createMarked(CKA_ID, keyId, [&](ByteView mark) { return session_.create(object.set(CKA_ID, mark)); });
        return;
      }
      before = *other;
    }
    keptCertificates_[before->certificate] = true;
    Attributes changed;
    if (before->item.getLabelAsString() != item.getLabelAsString())
      changed.setText(CKA_LABEL, item.getLabelAsString());
    if (!sameBytes(before->key ? before->key->key->id() : ByteView(), keyId)) changed.set(CKA_ID, keyId);
    if (changed.asTemplate().empty()) return;
    if (replace(before->certificate, changed)) keptCertificates_[before->certificate] = false;
  }

  /// A key that went by the label of its item takes that of a remaining user. One that another program named
  /// apart keeps its name, by which that program may look for it.
  void passKeyOn(const Entry& entry) {
    const auto users = users_.find(entry.key);
    if (users == users_.end()) return;
    const JEXString& label = entry.key->label;
    const bool followsItem = label == entry.item.getLabelAsString() || entry.item.is<JEXKeyItem>();
    if (!followsItem || std::ranges::count(users->second, label) != 0) return;
    if (!relabelledKeys_.insert(entry.key).second) return;

    const Attributes changed = Attributes().setText(CKA_LABEL, users->second.front());
    const Session::KeyPair& objects = entry.key->key->objects();
    for (const Handle object : {objects.publicKey, objects.privateKey}) {
      if (object != CK_INVALID_HANDLE && replace(object, changed))
        replacedKeys_.insert(replacedKeys_.begin(), object);
    }
  }

  /// In the reverse order of put(), for the same reason.
  std::vector<Handle> unusedObjects() const {
    std::vector<Handle> objects = replacedKeys_;
    const auto add = [&](Handle object) {
      if (object != CK_INVALID_HANDLE && std::ranges::count(objects, object) == 0) objects.push_back(object);
    };
    for (const Entry* entry : leaving_) {
      if (!entry->key || users_.contains(entry->key)) continue;
      if (entry->key->hasUnknownUser && !entry->item.is<JEXKeyItem>()) continue;
      for (const Key& key : contents_.keys) {
        if (&key != entry->key && (!key.isCopyOf(*entry->key) || users_.contains(&key))) continue;
        add(key.key->objects().privateKey);
        add(key.key->objects().publicKey);
      }
    }
    for (const Entry* entry : leaving_) {
      add(entry->note);
      const auto kept = keptCertificates_.find(entry->certificate);
      if (kept == keptCertificates_.end() || !kept->second) add(entry->certificate);
    }
    return objects;
  }

  /// False when `make` answers no object. One that fails leaves nothing: what it made shows `mark`, which
  /// no other object does.
  template <class Make>
  bool create(const Attributes& mark, Make make) {
    const auto objects = session_.lockObjects();
    Handle& object = created_.emplace_back(CK_INVALID_HANDLE);
    try {
      object = make();
    } catch (...) {
      std::vector<Handle> known(stored_.begin(), stored_.end());
      known.insert(known.end(), created_.begin(), created_.end());
      std::ranges::sort(known);
      session_.discardRemains(known, mark);
      throw;
    }
    return object != CK_INVALID_HANDLE;
  }

  /// create(), with `make` given a fresh mark for the value of `type`, which the object then gives up for
  /// `value`. A kill in between leaves the mark, as a certificate's id or a key copy's label: a key's id ties
  /// it to its copies, and so must be right from the start.
  template <class Make>
  bool createMarked(CK_ATTRIBUTE_TYPE type, ByteView value, Make make) {
    const JEXString mark = JEXUtility::binaryToHexString(JEXKRYUtility::generateRandomData(kMarkBytes));
    if (!create(Attributes().setText(type, mark), [&] { return make(asBytes(mark)); })) return false;
    session_.modify(created_.back(), Attributes().set(type, value));
    return true;
  }

  /// Makes a changed copy, and answers true: the original is then to be destroyed. Only an object that allows
  /// no such thing is changed in place, because SoftHSM loses an object if it is killed while rewriting it.
  bool replace(Handle object, const Attributes& changed) {
    const Attributes former =
        session_.read(object, {CKA_CLASS, CKA_LABEL, CKA_ID, CKA_MODIFIABLE, CKA_DESTROYABLE});
    const bool allowed = former.flag(CKA_MODIFIABLE, true) && former.flag(CKA_DESTROYABLE, true);
    const CK_ATTRIBUTE_TYPE marked = former.number(CKA_CLASS) == CKO_CERTIFICATE ? CKA_ID : CKA_LABEL;
    const ByteView value = (changed.has(marked) ? changed : former).bytes(marked);
    const auto copy = [&](ByteView mark) {
      return session_.copy(object, Attributes(changed).set(marked, mark));
    };
    if (allowed && createMarked(marked, value, copy)) return true;

    Attributes back;
    for (const CK_ATTRIBUTE& attribute : changed.asTemplate())
      back.set(attribute.type, former.bytes(attribute.type));
    modified_.emplace_back(object, std::move(back));
    session_.modify(object, changed);
    return false;
  }

  void undo() noexcept {
    for (; !created_.empty(); created_.pop_back()) session_.discard(created_.back());
    for (; !modified_.empty(); modified_.pop_back()) {
      try {
        session_.modify(modified_.back().first, modified_.back().second);
      } catch (...) {  // The failure that led here is the one to report.
      }
    }
  }

  Session& session_;
  const Contents& contents_;
  std::span<const Handle> stored_;
  std::vector<const Entry*> leaving_;                   ///< Deleted, or replaced by a new form.
  std::map<const Key*, std::vector<JEXString>> users_;  ///< The labels of the items that go on using a key.
  std::set<const TokenKey*> copiedKeys_;
  std::set<const Key*> relabelledKeys_;
  std::vector<Handle> replacedKeys_;
  std::map<Handle, bool> keptCertificates_;  ///< False where a copy has taken its place.
  std::vector<Handle> created_;
  std::vector<std::pair<Handle, Attributes>> modified_;  ///< With their former values.
};

}  // namespace

void writeChanges(Session& session, const Contents& contents, std::span<const Handle> stored,
                  std::span<const ItemTable::Change> changes) {
  std::map<int64_t, const JEXStoreItem*> changed;
  for (const auto& [before, after] : changes) changed[(after ? after : before)->recordId()] = after;
  Writer(session, contents, stored).write(changed);
}

}  // namespace jex::pkcs11
