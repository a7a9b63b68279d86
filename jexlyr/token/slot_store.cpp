/*
 * Keeps a table in memory that mirrors the objects on a token, and writes changes back to it.
 * Reads pass through refresh(), which reloads the table when it is too old or the token's list of
 * handles differs. A change runs lock(), write() and unlock(): the first takes the transaction
 * lock and reads afresh, the second marks the mirror as outdated and writes, the third lets go.
 * Keys are brought onto the token by admitKey().
 */
#include "jexlyr/token/slot_store.h"

#include <chrono>

#include "jexlyr/crypto/password.h"
#include "jexlyr/token/contents.h"
#include "jexlyr/token/token_lock.h"

namespace jex {
namespace {

using pkcs11::TokenKey;
using pkcs11::TokenLock;
using Clock = std::chrono::steady_clock;

/// Every change of ours shows in the list of objects. Another program may change an object in place, and a
/// module may give a new object the handle of an old one, which only a full reading finds.
constexpr std::chrono::seconds kFreshness{1};

// Session objects, such as transient keys, are left out, as they would make the list differ
// without any change to the store. The list is sorted, so != is enough to compare two.
std::vector<pkcs11::Handle> storedObjects(const pkcs11::Session& session) {
  return session.find(pkcs11::Attributes().setFlag(CKA_TOKEN, true));
}

int64_t microsecondsSince1970() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct JEXSlotDataStore::State {
  pkcs11::Contents contents;
  pkcs11::Proofs proofs;
  std::vector<pkcs11::Handle> objects;
  Clock::time_point freshUntil = Clock::time_point::min();
  std::optional<TokenLock> transaction;

  // The earliest time point makes the next refresh() outside a transaction reload.
  void expire() { freshUntil = Clock::time_point::min(); }
};

JEXSlotDataStore::JEXSlotDataStore(std::shared_ptr<pkcs11::Session> session, bool readOnly)
    : TableStore(readOnly || session->isWriteProtected()),
      session_(std::move(session)),
      state_(std::make_unique<State>()) {}

JEXSlotDataStore::JEXSlotDataStore(const JEXSlotManager& slot, bool readOnly)
    : JEXSlotDataStore(slot.openSession(), readOnly) {}

JEXSlotDataStore::JEXSlotDataStore(const JEXPasswordEncryptor& password, const JEXSlotManager& slot,
                                   bool readOnly)
    : JEXSlotDataStore(slot, readOnly) {
  JEXSlotDataStore::login(password);
}

// Defined here because State is incomplete in the header, where the unique_ptr could not destroy
// it.
JEXSlotDataStore::~JEXSlotDataStore() = default;

std::unique_ptr<JEXDataStore> JEXSlotDataStore::duplicate() const {
  auto other = std::make_unique<JEXSlotDataStore>(session_->duplicate(), isReadOnly());
  other->pin_ = pin_;
  other->setAlgorithmFactory(sharedFactory());
  return other;
}

void JEXSlotDataStore::login(const JEXPasswordEncryptor& password) {
  JEXBuffer pin = password.getPassword();
  session_->login(pin);
  // Replaced only after the token has accepted the PIN; a failed login leaves the old one.
  pin_ = std::move(pin);
}

void JEXSlotDataStore::changePassword(const JEXPasswordEncryptor& oldPassword,
                                      const JEXPasswordEncryptor& newPassword) {
  if (isReadOnly()) throw JEXDBException(DbError::AccessDenied, "the token is read-only");
  JEXBuffer pin = newPassword.getPassword();
  session_->changePin(oldPassword.getPassword(), pin);
  pin_ = std::move(pin);
}

void JEXSlotDataStore::requireCurrentPin() const {
  if (!session_->isCurrentPin(pin_)) throw JEXDBException(DbError::InvalidPassword, "the PIN was changed");
}

void JEXSlotDataStore::reload() const {
  // Stays expired if the reading throws, so that the next refresh tries again.
  state_->expire();
  {
    // One lock spans both readings, so that the list of handles belongs to the contents.
    const TokenLock reading(*session_, TokenLock::Scope::Objects);
    state_->objects = storedObjects(*session_);
    state_->contents = pkcs11::readContents(session_, state_->proofs);
  }
  std::vector<JEXStoreItem> items;
  for (const auto& [id, entry] : state_->contents.entries) items.push_back(entry.item);
  table().load(std::move(items));
  state_->freshUntil = Clock::now() + kFreshness;
}

void JEXSlotDataStore::refresh(ItemKind /*kind*/) const {
  if (isLocked()) return;
  requireCurrentPin();
  // The clock is the cheaper test and comes first. After a reading that ended at 10.0 s, a refresh
  // at 10.4 s only compares handles, and one at 11.0 s reads everything.
  if (Clock::now() >= state_->freshUntil || storedObjects(*session_) != state_->objects) reload();
}

void JEXSlotDataStore::lock() {
  requireCurrentPin();
  // Locked before the reload, so the changes build on what the token holds now. As a local, the
  // lock is released if the reload throws.
  TokenLock transaction(*session_, TokenLock::Scope::Transaction);
  reload();
  // The token keeps no counter. The time gives ids that grow, and that no deleted item has had.
  table().skipRecordIdsBelow(microsecondsSince1970());
  state_->transaction = std::move(transaction);
}

void JEXSlotDataStore::write(Changes changes) {
  const TokenLock writing(*session_, TokenLock::Scope::Objects);
  // Comes before the writing, so that a failure halfway does not leave the mirror passing as
  // fresh.
  state_->expire();
  pkcs11::writeChanges(*session_, state_->contents, state_->objects, changes);
}

void JEXSlotDataStore::unlock() noexcept { state_->transaction.reset(); }

KeyRef JEXSlotDataStore::admitKey(const JEXStoreItem& item) {
  const KeyRef& given = item.parts().key;
  // A key that is still encrypted is opened with the store's own PIN.
  const JEXKRYKey key = given->awaitsPassword() ? JEXKRYKey::fromPrivateKeyInfo(decryptPrivateKey(
                                                      given->encryptedKeyInfo(), pin_, getAlgorithmFactory()))
                                                : given->privateKey();
  const TokenKey* inside = TokenKey::behind(key);
  // A key that is inside this token already is kept as it is. The session may be another one, as
  // long as module and slot agree.
  if (inside && inside->session().isWithTokenOf(*session_)) return given;
  return StoredKey::clear(JEXKRYKey(TokenKey::import(session_, key)));
}

}  // namespace jex
