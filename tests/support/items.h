// Items of an open database, through the public interface. What goes wrong here throws, and so fails the
// test.
#pragma once

#include "records/jexkmdat.h"
#include "support/database.h"
#include "support/pki.h"

namespace jex::test {

using Labels = std::vector<std::string>;

Labels labelsOf(JEXKM_DB_HANDLE db);
Labels requestLabelsOf(JEXKM_DB_HANDLE db);
RecordPtr<JEXKM_KeyItem> keyItemOf(JEXKM_DB_HANDLE db, const std::string& label);
JEXBuffer certificateOf(JEXKM_DB_HANDLE db, const std::string& label);
/// Empty when there is no default key.
std::string defaultLabelOf(JEXKM_DB_HANDLE db);

/// An EncryptedPrivateKeyInfo, and a request, made by the openssl tool.
JEXBuffer encryptedKeyOf(const TestKey& key, const std::string& password = kPassword);
JEXBuffer requestFor(const TestKey& key);
/// The SubjectPublicKeyInfo that the openssl tool derives from the encrypted key.
JEXBuffer publicKeyOf(const JEXKM_EPKIItem* key, const std::string& password = kPassword);

// These answer the code of the call.
int storeCa(JEXKM_DB_HANDLE db, const std::string& label, const TestCert& certificate);
/// Inserts the certificate, trusted, with its key.
int insertKey(JEXKM_DB_HANDLE db, const std::string& label, const TestCert& certificate,
              bool isDefault = false);
int insertRequest(JEXKM_DB_HANDLE db, const std::string& label, const TestKey& key);

}  // namespace jex::test
