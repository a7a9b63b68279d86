#include "support/items.h"

#include <stdexcept>

namespace jex::test {
namespace {

void require(int code) {
  if (code != JEXKM_OK) throw std::runtime_error(JEXKM_strerror(code));
}

Labels listedBy(int (*list)(JEXKM_DB_HANDLE, JEXKM_LabelList**), JEXKM_DB_HANDLE db) {
  JEXKM_LabelList* head = nullptr;
  require(list(db, &head));
  const RecordPtr<JEXKM_LabelList> owner(head);
  Labels labels;
  for (; head; head = head->next) labels.emplace_back(head->label);
  return labels;
}

/// What the command makes of the file "tool.in".
JEXBuffer convert(ByteView input, const std::string& command) {
  writeBytes("tool.in", input);
  openssl(command + " -outform DER -out tool.out");
  return readBytes("tool.out");
}

}  // namespace

Labels labelsOf(JEXKM_DB_HANDLE db) { return listedBy(JEXKM_GetKeyDbLabelList, db); }

Labels requestLabelsOf(JEXKM_DB_HANDLE db) { return listedBy(JEXKM_GetReqKeyDbLabelList, db); }

RecordPtr<JEXKM_KeyItem> keyItemOf(JEXKM_DB_HANDLE db, const std::string& label) {
  JEXKM_KeyItem* item = nullptr;
  require(JEXKM_GetKeyItemByLabel(db, label.c_str(), &item));
  return RecordPtr<JEXKM_KeyItem>(item);
}

JEXBuffer certificateOf(JEXKM_DB_HANDLE db, const std::string& label) {
  const auto item = keyItemOf(db, label);
  return JEXBuffer(ByteView(item->certList->item->der, item->certList->item->derLen));
}

std::string defaultLabelOf(JEXKM_DB_HANDLE db) {
  JEXKM_KeyItem* item = nullptr;
  require(JEXKM_GetDefaultKeyItem(db, &item));
  const RecordPtr<JEXKM_KeyItem> owner(item);
  return item ? item->label : "";
}

JEXBuffer encryptedKeyOf(const TestKey& key, const std::string& password) {
  return convert(key.privateKeyInfo(),
                 "pkcs8 -topk8 -inform DER -in tool.in -passout 'pass:" + password + "'");
}

JEXBuffer requestFor(const TestKey& key) {
  return convert(key.privateKeyInfo(), "req -new -subj /CN=Request -keyform DER -key tool.in");
}

JEXBuffer publicKeyOf(const JEXKM_EPKIItem* key, const std::string& password) {
  if (!key) throw std::runtime_error("no key");
  return convert({key->der, key->derLen},
                 "pkcs8 -inform DER -in tool.in -passin 'pass:" + password + "' | openssl pkey -pubout");
}

int storeCa(JEXKM_DB_HANDLE db, const std::string& label, const TestCert& certificate) {
  return JEXKM_StoreCACert(db, certificate.der.data(), certificate.der.size(), label.c_str());
}

int insertKey(JEXKM_DB_HANDLE db, const std::string& label, const TestCert& certificate, bool isDefault) {
  const JEXBuffer key = encryptedKeyOf(certificate.key);
  return JEXKM_InsertKey(db, label.c_str(), certificate.der.size(), certificate.der.data(), key.size(),
                         key.data(), true, isDefault);
}

int insertRequest(JEXKM_DB_HANDLE db, const std::string& label, const TestKey& key) {
  const JEXBuffer request = requestFor(key), encrypted = encryptedKeyOf(key);
  return JEXKM_InsertReqKey(db, label.c_str(), request.size(), request.data(), encrypted.size(),
                            encrypted.data());
}

}  // namespace jex::test
