#include "jexlyr/store/kdb/db_manager.h"

#include <ctime>

#include "asn1/records.h"
#include "jexlyr/store/kdb/key_database.h"

namespace jex {
namespace {

void fillContent(JEXASNKeyRecord& record, const JEXStoreItem& item) {
  if (item.is<JEXKeyCertItem>()) {
    item.getCertificate(record.recordType.certificateAndKey->certificate);
    item.getEncKeyInfo(record.recordType.certificateAndKey->encryptedPrivateKeyInfo);
  } else {
    item.getCertificate(*record.recordType.certificate);
  }
  record.flags.set_flags(item.isTrusted(), item.isDefault());
}

void fillContent(JEXASNKeyPairRecord& record, const JEXStoreItem& item) {
  item.getCertificationRequest(record.recordType.keyPair->certificationRequest);
  item.getEncKeyInfo(record.recordType.keyPair->encryptedPrivateKeyInfo);
  record.flags.set_flags(item.isTrusted(), item.isDefault());
}

void fillContent(JEXASNCRLRecord& record, const JEXStoreItem& item) { item.getCrl(record.crl); }

template <class Record>
std::unique_ptr<Record> recordOf(const JEXStoreItem* item) {
  if (!item) return nullptr;
  auto record = std::make_unique<Record>();
  record->recordId.set_value(item->recordId());
  record->label.set_value_visible(item->getLabelAsString());
  fillContent(*record, *item);
  return record;
}

JEXStoreItem itemOf(const JEXASNKeyRecord& record) {
  JEXCertItem certificate(record.getCertificate(), JEXString(record.label.get_value()));
  certificate.setTrusted(record.flags.is_trusted());
  certificate.setDefault(record.flags.is_default());
  const JEXASNEncryptedPrivateKeyInfo* key = record.getEncryptedPrivateKeyInfo();
  if (!key) return certificate;
  return JEXKeyCertItem(JEXKeyItem(*key, {}), certificate);
}

void insert(JEXDataStore& store, const JEXStoreItem& item) {
  if (!store.insertItem(item)) throw JEXDBException(DbError::InsertRefused);
}

}  // namespace

std::unique_ptr<JEXDBManager> JEXDBManager::connectDB(const JEXDBConnectInfo::FILE& info) {
  using Mode = JEXDBConnectInfo::Mode;
  const JEXString path = sql::fullPath(info.fileName);
  const JEXBuffer password = info.password.getPassword();
  // Made first: nothing may fail once a create has left its files.
  auto manager = std::make_unique<JEXDBManager>(nullptr);
  manager->database_ = info.mode == Mode::Create
                           ? KeyDatabase::create(path, password, info.strong)
                           : std::make_shared<KeyDatabase>(KeyDatabase::Place{path, nullptr}, password,
                                                           info.mode == Mode::ReadOnly);
  return manager;
}

JEXDataStore& JEXDBManager::store() const { return *database_; }

JEXDBManager::Kind JEXDBManager::getDatabaseKind() const {
  return database_->isStrong() ? Kind::Strong : Kind::Normal;
}

int64_t JEXDBManager::getPasswordExpireTime() const { return database_->expiry(); }

bool JEXDBManager::isPasswordExpired() const {
  const int64_t expiry = getPasswordExpireTime();
  return expiry > 0 && expiry <= std::time(nullptr);
}

void JEXDBManager::setPasswordExpireTime(int64_t time) { database_->setExpiry(time); }

std::unique_ptr<JEXDBManager::Iterator> JEXDBManager::getKeyRecordIterator() const {
  return std::make_unique<Iterator>(database_->certificates());
}

std::unique_ptr<JEXDBManager::Iterator> JEXDBManager::getKeyPairRecordIterator() const {
  return store().getIterator(ItemKind::Request);
}

std::unique_ptr<JEXDBManager::Iterator> JEXDBManager::getCRLRecordIterator() const {
  return store().getIterator(ItemKind::Crl);
}

std::unique_ptr<JEXASNKeyRecord> JEXDBManager::getNextKeyRecord(Iterator& iterator) const {
  return recordOf<JEXASNKeyRecord>(iterator.next());
}

std::unique_ptr<JEXASNKeyPairRecord> JEXDBManager::getNextKeyPairRecord(Iterator& iterator) const {
  return recordOf<JEXASNKeyPairRecord>(iterator.next());
}

std::unique_ptr<JEXASNCRLRecord> JEXDBManager::getNextCRLRecord(Iterator& iterator) const {
  return recordOf<JEXASNCRLRecord>(iterator.next());
}

std::unique_ptr<JEXASNKeyRecord> JEXDBManager::findKeyRecord(const ItemQuery& query) const {
  auto item = store().getItem(ItemKind::KeyCert, query);
  if (!item) item = store().getItem(ItemKind::Cert, query);
  return item ? recordOf<JEXASNKeyRecord>(&*item) : nullptr;
}

std::unique_ptr<JEXASNKeyPairRecord> JEXDBManager::findKeyPairRecord(const ItemQuery& query) const {
  const auto item = store().getItem(ItemKind::Request, query);
  return item ? recordOf<JEXASNKeyPairRecord>(&*item) : nullptr;
}

void JEXDBManager::insertKeyRecord(const JEXASNKeyRecord& record) { insert(store(), itemOf(record)); }

void JEXDBManager::insertKeyPairRecord(const JEXASNKeyPairRecord& record) {
  const JEXASNKeyPair& pair = record.getKeyPair();
  const JEXKeyItem key(pair.encryptedPrivateKeyInfo, JEXString(record.label.get_value()));
  insert(store(), JEXKeyCertReqItem(key, pair.certificationRequest));
}

void JEXDBManager::insertCRLRecord(const JEXASNCRLRecord& record) {
  insert(store(), JEXCrlItem(record.crl, JEXString(record.label.get_value())));
}

void JEXDBManager::updateKeyRecord(const JEXASNKeyRecord& record) {
  const JEXStoreItem changed = itemOf(record);
  JEXDataStore::Transaction transaction(store());
  const auto stored = store().getItem(changed.kind(), ItemQuery::byLabel(changed.getLabelAsString()));
  if (!stored || !store().updateItem(*stored, changed)) throw JEXDBException(DbError::UpdateRefused);
  transaction.commit();
}

}  // namespace jex
