#include "support/database.h"

#include <stdexcept>

#include "asn1/pkcs10.h"
#include "base/base64.h"
#include "registry/open_database.h"
#include "support/pki.h"

namespace jex::test {
namespace {

void require(int code, const std::string& action) {
  if (code != JEXKM_OK) throw std::runtime_error(action + ": " + JEXKM_strerror(code));
}

}  // namespace

JEXKM_DB_HANDLE createDatabase(const std::string& file, const char* password) {
  JEXKM_DB_HANDLE handle = 0;
  require(JEXKM_CreateNewKeyDbEx(file.c_str(), password, 0, JEXKM_KEYSTORE_DEFAULT, 0, 0, &handle),
          "creating " + file);
  return handle;
}

JEXKM_DB_HANDLE openDatabase(const std::string& file, const char* mode, const char* password) {
  JEXKM_DB_HANDLE handle = 0;
  require(JEXKM_OpenKeyDbMode(file.c_str(), password, mode, &handle), "opening " + file);
  return handle;
}

int tryOpen(const std::string& file, const char* password, const char* mode) {
  JEXKM_DB_HANDLE handle = 0;
  const int code = JEXKM_OpenKeyDbMode(file.c_str(), password, mode, &handle);
  return code == JEXKM_OK ? JEXKM_CloseKeyDb(handle) : code;
}

JEXCertItem newCertItem(const std::string& label) { return {newKeyCertItem(label).certificate(), label}; }

JEXKeyCertItem newKeyCertItem(const std::string& label) {
  const TestCert made = TestCert::selfSigned(leafSpec(label));
  return {JEXKeyItem(JEXKRYKey::fromPrivateKeyInfo(made.key.privateKeyInfo()), label),
          JEXCertItem(CertRecord::fromDer(made.der), label)};
}

JEXKeyCertReqItem newRequestItem(const std::string& label) {
  const JEXBuffer key = TestKey::ec().privateKeyInfo();
  writeBytes("request.key", key);
  const std::string pem = openssl("req -new -key request.key -keyform DER -utf8 -subj '/CN=" + label + "'");
  std::filesystem::remove("request.key");
  return {JEXKeyItem(JEXKRYKey::fromPrivateKeyInfo(key), label),
          decode<JEXASNCertificationRequest>(PemReader(pem).next().value().decode())};
}

void storeItem(JEXKM_DB_HANDLE handle, const JEXStoreItem& item) {
  if (!OpenDatabase(handle).store().insertItem(item)) throw std::runtime_error("the store is read-only");
}

std::vector<JEXStoreItem> storedItems(JEXKM_DB_HANDLE handle, ItemKind kind) {
  std::vector<JEXStoreItem> items;
  OpenDatabase(handle).store().forEachItem(kind, [&](const JEXStoreItem& item) { items.push_back(item); });
  return items;
}

std::vector<std::string> storedLabels(JEXKM_DB_HANDLE handle, ItemKind kind) {
  std::vector<std::string> labels;
  for (const JEXStoreItem& item : storedItems(handle, kind)) labels.push_back(item.getLabelAsString());
  return labels;
}

void WithDatabase::reopen(const char* mode, const char* password) {
  require(JEXKM_CloseKeyDb(db), "closing " + file);
  db = openDatabase(file, mode, password);
}

}  // namespace jex::test
