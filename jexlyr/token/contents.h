// A token's objects as items, and back. docs/file-formats.md has the rules.
#pragma once

#include <list>

#include "jexlyr/store/item_table.h"
#include "jexlyr/token/token_key.h"

namespace jex::pkcs11 {

/// What was on a token at one moment, as far as we understand it. No other object is ever touched.
struct Contents {
  struct Key {
    std::shared_ptr<const TokenKey> key;
    JEXString label;
    /// A certificate that we cannot read has its id, and may need it.
    bool hasUnknownUser = false;
    /// Only a holder of the PIN can have put it there.
    bool isPrivate = false;
    /// It does not show its public numbers, so they were taken from another object, which may lie.
    bool isPublicKeyBorrowed = false;

    /// A relabelling that was killed leaves two copies of a key.
    bool isCopyOf(const Key& other) const {
      return !key->id().empty() && sameBytes(key->id(), other.key->id()) &&
             key->publicKey().getKeyBlob() == other.key->publicKey().getKeyBlob();
    }
  };

  /// An item, and the objects that it is made of.
  struct Entry {
    JEXStoreItem item;
    const Key* key = nullptr;  ///< Items may share one.
    Handle certificate = CK_INVALID_HANDLE;
    Handle note = CK_INVALID_HANDLE;  ///< None for what another program stored.
    int64_t revision = 0;
  };

  std::list<Key> keys;
  std::map<int64_t, Entry> entries;  ///< By record id.
  /// Replaced by a later revision, or about objects that are gone.
  std::vector<Handle> staleNotes;
};

/// Whether a private key's signature fits the public key that was borrowed for it, by its handle and that
/// key. It is kept between readings, as signing may be slow.
enum class Proof { Given, Refuted, NotToBeHad };
using Proofs = std::map<std::pair<Handle, JEXString>, Proof>;

Contents readContents(const std::shared_ptr<Session>& session, Proofs& proofs);

/// Makes the changes on the token, which holds `contents` among all the objects `stored` (sorted). Objects
/// are destroyed last, and a failure before that is undone.
void writeChanges(Session& session, const Contents& contents, std::span<const Handle> stored,
                  std::span<const ItemTable::Change> changes);

/// Equal for the two halves of a pair, in any encoding. Empty for a key that we cannot read.
JEXBuffer fingerprintOf(ByteView subjectPublicKeyInfo);

}  // namespace jex::pkcs11
