/*
 * Keeps a table of items in step with a PKCS#12 image in a file or a string. Reads go through
 * refresh(), which reloads an image that has changed; a change needs lock(), which reloads too,
 * then write(), which encodes the whole table anew, then unlock(). contents_ is the decoded form
 * of the image last loaded or written, and the table may run ahead of it until write().
 * JEXP12DataStore puts a mutex around each call.
 */
#include "jexlyr/store/pkcs12/p12_store.h"

#include "base/scope_exit.h"
#include "jexlyr/store/pkcs12/contents.h"
#include "jexlyr/store/pkcs12/medium.h"

namespace jex {

using namespace pkcs12;

JEXP12DataStoreImpl::JEXP12DataStoreImpl(const JEXDBConnectInfo::FILE& info)
    : TableStore(info.mode == JEXDBConnectInfo::Mode::ReadOnly), medium_(Medium::file(info.fileName)) {
  start(info.password, info.mode == JEXDBConnectInfo::Mode::Create, info.strong);
}

JEXP12DataStoreImpl::JEXP12DataStoreImpl(const JEXPasswordEncryptor& password,
                                         const JEXSharedPtr<JEXString>& data, bool readOnly,
                                         std::shared_ptr<const JEXKRYAlgorithmFactory> factory, bool strong)
    : TableStore(readOnly), medium_(Medium::string(data)) {
  setAlgorithmFactory(std::move(factory));
  // An empty string that may be written becomes a new store; a read-only one is loaded even when
  // empty.
  start(password, !readOnly && data->empty(), strong);
}

JEXP12DataStoreImpl::JEXP12DataStoreImpl(const JEXP12DataStoreImpl& other)
    : TableStore(other.isReadOnly()), medium_(other.medium_->duplicate()) {
  setAlgorithmFactory(other.sharedFactory());
  // The duplicated medium counts the image as seen and would not offer it again, so the contents
  // must come from the other store. Changes that its table holds but has not written stay behind.
  adopt(*other.contents_);
}

JEXP12DataStoreImpl::~JEXP12DataStoreImpl() = default;

void JEXP12DataStoreImpl::start(const JEXPasswordEncryptor& password, bool create, bool strong) {
  Contents empty;
  // loadIfChanged() decodes with the protection it finds in contents_, so contents with nothing
  // but the password's protection are adopted before the first load.
  empty.rest.protection =
      Protection::ofPassword(password.getPassword(), strong ? kStrongIterations : kNormalIterations);
  if (create) empty = empty.with({}, empty.rest.protection.vault);
  adopt(std::move(empty));
  create ? medium_->create(encode(contents_->toContainer())) : loadIfChanged();
}

void JEXP12DataStoreImpl::adopt(Contents contents) const {
  auto adopted = std::make_shared<Contents>(std::move(contents));
  // The table is filled first, so if that throws, contents_ and the vault are still the old ones.
  adopted->loadInto(table());
  contents_ = std::move(adopted);
  setVault(contents_->rest.protection.vault);
}

void JEXP12DataStoreImpl::loadIfChanged() const {
  const JEXKRYAlgorithmFactory* factory = getAlgorithmFactory();
  medium_->refresh([&](ByteView image) {
    // Decoding inside the callback means that an image that fails does not count as seen, and the
    // next call tries it again.
    adopt(Contents::read(decode(image, contents_->rest.protection, factory), factory));
  });
}

std::unique_ptr<JEXDataStore> JEXP12DataStoreImpl::duplicate() const {
  return std::make_unique<JEXP12DataStoreImpl>(*this);
}

int32_t JEXP12DataStoreImpl::getKindValue() const {
  return vault()->iterations() >= kStrongIterations ? kStrongKind : kOrdinaryKind;
}

bool JEXP12DataStoreImpl::holdsUnreadableKey() const {
  return std::ranges::count(contents_->rest.bags, Bag::Type::Key, &Bag::type) != 0;
}

void JEXP12DataStoreImpl::setAutoCommit(bool autoCommit) {
  if (autoCommit == getAutoCommit()) return;
  if (autoCommit) {
    // The batch is dropped even if commit() throws.
    const ScopeExit endBatch([&] { batch_.reset(); });
    batch_->commit();
  } else {
    batch_.emplace(*this);
  }
}

void JEXP12DataStoreImpl::commitCurrentVersion() {
  if (getAutoCommit()) return;
  // Turning it on commits the batch, and turning it off opens the next one. If the commit throws,
  // none is opened.
  setAutoCommit(true);
  setAutoCommit(false);
}

void JEXP12DataStoreImpl::refresh(ItemKind) const {
  // Under the lock the table may hold changes that are not written yet, and a reload would discard
  // them.
  if (!isLocked()) loadIfChanged();
}

void JEXP12DataStoreImpl::lock() {
  medium_->lock();
  ScopeExit giveUp([&] { medium_->unlock(); });
  // Another writer may have replaced the image since the last look, and a change based on the old
  // one would undo theirs. If the load throws, the medium is unlocked again.
  loadIfChanged();
  giveUp.dismiss();
}

void JEXP12DataStoreImpl::write(Changes) {
  // The new contents are built aside, and contents_ moves on only once the medium has taken them,
  // so after a failure it still matches the last image.
  auto next = std::make_shared<const Contents>(contents_->with(table().items(), vault()));
  medium_->replace(encode(next->toContainer()));
  contents_ = std::move(next);
}

void JEXP12DataStoreImpl::unlock() noexcept { medium_->unlock(); }

bool JEXP12DataStore::isStrong() const {
  const std::scoped_lock lock(mutex_);
  return impl_.isStrong();
}

bool JEXP12DataStore::holdsUnreadableKey() const {
  const std::scoped_lock lock(mutex_);
  return impl_.holdsUnreadableKey();
}

std::unique_ptr<JEXDataStore> JEXP12DataStore::duplicate() const {
  const std::scoped_lock lock(mutex_);
  // Copied under the mutex, since a reload by another thread could swap the contents meanwhile.
  return std::make_unique<JEXP12DataStore>(impl_);
}

std::vector<JEXStoreItem> JEXP12DataStore::getItems(ItemKind kind, const ItemQuery& query) const {
  const std::scoped_lock lock(mutex_);
  return impl_.getItems(kind, query);
}

CertificateParts JEXP12DataStore::certificateParts(ItemKind kind) const {
  const std::scoped_lock lock(mutex_);
  return impl_.certificateParts(kind);
}

bool JEXP12DataStore::insertItem(const JEXStoreItem& item) {
  const std::scoped_lock lock(mutex_);
  return impl_.insertItem(item);
}

bool JEXP12DataStore::updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) {
  const std::scoped_lock lock(mutex_);
  return impl_.updateItem(stored, changed);
}

bool JEXP12DataStore::deleteItem(const JEXStoreItem& stored) {
  const std::scoped_lock lock(mutex_);
  return impl_.deleteItem(stored);
}

bool JEXP12DataStore::receiveCertificate(const JEXStoreItem& request, const JEXCertItem& certificate) {
  const std::scoped_lock lock(mutex_);
  return impl_.receiveCertificate(request, certificate);
}

void JEXP12DataStore::login(const JEXPasswordEncryptor& password) {
  const std::scoped_lock lock(mutex_);
  impl_.login(password);
}

void JEXP12DataStore::changePassword(const JEXPasswordEncryptor& oldPassword,
                                     const JEXPasswordEncryptor& newPassword) {
  const std::scoped_lock lock(mutex_);
  impl_.changePassword(oldPassword, newPassword);
}

void JEXP12DataStore::beginTransaction() {
  // Held for this call alone, not until the commit, so calls from other threads can come in
  // between.
  const std::scoped_lock lock(mutex_);
  impl_.beginTransaction();
}

void JEXP12DataStore::commitTransaction() {
  const std::scoped_lock lock(mutex_);
  impl_.commitTransaction();
}

void JEXP12DataStore::rollbackTransaction() noexcept {
  const std::scoped_lock lock(mutex_);
  impl_.rollbackTransaction();
}

}  // namespace jex
