/*
 * Answers reads from the table and runs changes as nested transactions on it. Insert, update and
 * delete go through change(), and what enters the table for an insert or update first passes
 * admit(), which checks label and content and has the key encrypted. Each level notes how long the
 * lists of changes and undos were when it began, and a rollback cuts them back to that.
 */
#include "jexlyr/store/table_store.h"

#include "asn1/strings.h"
#include "base/exception.h"
#include "jexlyr/crypto/password.h"

namespace jex {

std::vector<JEXStoreItem> TableStore::getItems(ItemKind kind, const ItemQuery& query) const {
  refresh(kind);
  return table_.select(kind, query);
}

CertificateParts TableStore::certificateParts(ItemKind kind) const {
  refresh(kind);
  return table_.certificateParts(kind);
}

// When the action answers false or throws, the transaction goes out of scope uncommitted, which
// takes its changes back.
template <class Action>
bool TableStore::change(Action action) {
  if (readOnly_) return false;
  Transaction transaction(*this);
  if (!action()) return false;
  transaction.commit();
  return true;
}

bool TableStore::insertItem(const JEXStoreItem& item) {
  return change([&] {
    // This runs under the lock, so it sees what another writer committed just before.
    refresh(item.kind());
    table_.insert(admit(item, nullptr));
    return true;
  });
}

bool TableStore::updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) {
  if (changed.kind() != stored.kind()) {
    throw JEXException(GeneralError::InvalidArgument, "an update cannot change the kind of an item");
  }
  return change([&] {
    // The pointer leads into the table. It stays good while admit() looks up other items, because
    // a locked store must not load a kind twice.
    const JEXStoreItem* held = locate(stored);
    if (held) table_.update(*held, admit(changed, held));
    return held != nullptr;
  });
}

bool TableStore::deleteItem(const JEXStoreItem& stored) {
  return change([&] {
    const JEXStoreItem* held = locate(stored);
    if (held) table_.erase(*held);
    return held != nullptr;
  });
}

const JEXStoreItem* TableStore::locate(const JEXStoreItem& stored) const {
  refresh(stored.kind());
  return table_.find(stored.kind(), stored.recordId());
}

JEXStoreItem TableStore::admit(const JEXStoreItem& item, const JEXStoreItem* replaced) {
  // What an update leaves alone is not judged again: a foreign file may break the rules.
  if (!replaced || replaced->getLabelAsString() != item.getLabelAsString()) refuseTakenLabel(item);
  if (!replaced || !sameBytes(replaced->encoding(), item.encoding())) refuseDuplicate(item, replaced);

  JEXStoreItem::Parts parts = item.parts();
  if (parts.key && (!replaced || replaced->parts().key != parts.key)) parts.key = admitKey(item);
  JEXStoreItem admitted = item;
  admitted.setParts(std::move(parts));
  return admitted;
}

KeyRef TableStore::admitKey(const JEXStoreItem& item) {
  return vault_->admit(item.parts().key, getAlgorithmFactory());
}

void TableStore::refuseTakenLabel(const JEXStoreItem& item) const {
  const JEXString& label = item.getLabelAsString();
  if (!isUtf8(label)) throw JEXException(GeneralError::InvalidArgument, "the label is not UTF-8");

  const auto isTakenIn = [&](ItemKind kind) {
    return !TableStore::getItems(kind, ItemQuery::byLabel(label)).empty();
  };
  // CRLs and lone keys each have labels of their own, while certificates, with or without a key,
  // and requests share theirs: a request "web" bars a certificate "web", but a CRL "web" does not.
  const bool taken =
      item.is<JEXCrlItem>() || item.is<JEXKeyItem>()
          ? isTakenIn(item.kind())
          : isTakenIn(ItemKind::Cert) || isTakenIn(ItemKind::KeyCert) || isTakenIn(ItemKind::Request);
  if (taken) throw JEXDBException(DbError::DuplicateLabel, label);
}

void TableStore::refuseDuplicate(const JEXStoreItem& item, const JEXStoreItem* replaced) const {
  const auto refuse = [&](ItemKind kind, const ItemQuery& query, DbError error) {
    for (const JEXStoreItem& other : TableStore::getItems(kind, query)) {
      // An updated item may match itself: with record 5 replaced, a hit on 5 passes and one on 7
      // throws.
      if (!replaced || other.recordId() != replaced->recordId())
        throw JEXDBException(error, other.getLabelAsString());
    }
  };
  if (const CertRef& certificate = item.parts().certificate) {
    for (const ItemKind kind : {ItemKind::Cert, ItemKind::KeyCert}) {
      refuse(kind, ItemQuery::byTbsCertificate(certificate->tbsCertificate()), DbError::DuplicateCertificate);
    }
  } else if (item.is<JEXCrlItem>()) {
    refuse(ItemKind::Crl, ItemQuery::byCrl(item.encoding()), DbError::DuplicateCrl);
  }
}

void TableStore::changePassword(const JEXPasswordEncryptor& oldPassword,
                                const JEXPasswordEncryptor& newPassword) {
  if (readOnly_) throw JEXDBException(DbError::AccessDenied, "the store is read-only");
  if (!sameSecret(oldPassword.getPassword(), vault_->password()))
    throw JEXDBException(DbError::InvalidPassword);
  // The derivation is slow, so it comes before the lock.
  auto next = std::make_shared<const KeyVault>(PasswordKey(newPassword.getPassword(), vault_->iterations()));

  Transaction transaction(*this);
  // A refresh may set the vault, so all of them come before the new one is put in place. A key not
  // loaded by now would be left under the old one.
  for (const ItemKind kind : kItemKinds) refresh(kind);
  // This entry also makes commitTransaction() write a store that holds no keys.
  onRollback([this, previous = vault_] { vault_ = previous; });
  vault_ = std::move(next);
  for (JEXStoreItem& item : table_.items()) {
    if (!item.parts().key) continue;
    JEXStoreItem::Parts parts = item.parts();
    parts.key = admitKey(item);
    item.setParts(std::move(parts));
    table_.update(*table_.find(item.kind(), item.recordId()), item);
  }
  transaction.commit();
}

void TableStore::beginTransaction() {
  if (readOnly_) return;
  levels_.reserve(levels_.size() + 1);  // Nothing may fail once the lock is held.
  // If this throws, no level has been added and there is nothing to roll back.
  if (levels_.empty()) lock();
  levels_.push_back({table_.changes().size(), undos_.size()});
}

void TableStore::commitTransaction() {
  if (readOnly_) return;
  // An inner commit only drops its level, and its changes then belong to the outer one. If write()
  // throws, the level is still there for rollbackTransaction().
  if (levels_.size() == 1) {
    if (!table_.changes().empty() || !undos_.empty()) write(table_.changes());
    table_.settle();
    undos_.clear();
    unlock();
  }
  levels_.pop_back();
}

void TableStore::rollbackTransaction() noexcept {
  if (readOnly_) return;
  // Say the outer level began at 0 changes and the inner at 3. With 5 made, rolling back the inner
  // one undoes the last 2 and keeps the lock.
  const Level level = levels_.back();
  table_.undoTo(level.changes);
  for (; undos_.size() > level.undos; undos_.pop_back()) undos_.back()();
  if (levels_.size() == 1) unlock();
  levels_.pop_back();
}

}  // namespace jex
