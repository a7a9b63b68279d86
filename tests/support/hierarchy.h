#pragma once

#include "jexlyr/crypto/key.h"
#include "registry/open_database.h"
#include "support/database.h"
#include "support/pki.h"

namespace jex::test {

/// The end entity first.
using Chain = std::vector<JEXBuffer>;

/// As TLS sends it.
inline JEXBuffer framed(const Chain& chain) {
  JEXBuffer buffer;
  for (const JEXBuffer& certificate : chain) {
    for (const int shift : {16, 8, 0}) buffer.append(static_cast<uint8_t>(certificate.size() >> shift));
    buffer.append(certificate);
  }
  return buffer;
}

inline JEXCertItem certItem(ByteView der, const std::string& label, bool trusted = true) {
  JEXCertItem item(CertRecord::fromDer(der), label);
  item.setTrusted(trusted);
  return item;
}

inline JEXStoreItem crlItem(ByteView der, const std::string& label) {
  return {ItemKind::Crl, label, {nullptr, std::make_shared<const JEXBuffer>(der), nullptr}};
}

/// A key database that holds the trusted `root`, which issued `ca`, which issued `leaf`.
class WithHierarchy : public WithLibrary {
 protected:
  WithHierarchy() { store(root.der, "root"); }

  /// As the operations that change certificates do, these drop the validation set-up.
  void store(const JEXStoreItem& item) const {
    storeItem(db, item);
    OpenDatabase(db).dropValidationSetUp();
  }
  void store(ByteView der, const std::string& label, bool trusted = true) const {
    store(certItem(der, label, trusted));
  }
  void storeWithKey(ByteView der, const TestKey& key, const std::string& label) const {
    store(JEXKeyCertItem(JEXKeyItem(JEXKRYKey::fromPrivateKeyInfo(key.privateKeyInfo()), label),
                         certItem(der, label)));
  }
  /// In the place of those that the database held.
  void setCrls(const std::vector<JEXBuffer>& crls) const {
    const OpenDatabase open(db);
    for (const JEXStoreItem& item : storedItems(db, ItemKind::Crl))
      EXPECT_TRUE(open.store().deleteItem(item));
    for (size_t i = 0; i < crls.size(); ++i) storeItem(db, crlItem(crls[i], std::to_string(i)));
    open.dropValidationSetUp();
  }

  // These answer the code, and check that the verdict agrees with it.
  int validate(const Chain& chain) const {
    const JEXBuffer buffer = framed(chain);
    return withVerdict([&](bool* valid) {
      return JEXKM_ValidateCertChain(db, buffer.data(), static_cast<uint32_t>(buffer.size()), valid);
    });
  }
  int validateLabel(const char* label) const {
    return withVerdict([&](bool* valid) { return JEXKM_ValidateCert(db, label, valid); });
  }
  static int validateList(JEXKM_CERTVAL_HANDLE validator, Chain chain) {
    std::vector<JEXKM_CertItem> items(chain.size());
    std::vector<JEXKM_CertItemList> nodes(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      items[i].der = chain[i].data();
      items[i].derLen = static_cast<uint32_t>(chain[i].size());
      nodes[i] = {&items[i], i == 0 ? nullptr : &nodes[i - 1]};
    }
    return withVerdict(
        [&](bool* valid) { return JEXKM_ValidateCertChainList(validator, &nodes.back(), valid); });
  }

  JEXKM_CERTVAL_HANDLE createValidator(int methods = JEXKM_VALIDATE_PKIX | JEXKM_VALIDATE_X509) const {
    JEXKM_CERTVAL_HANDLE validator = nullptr;
    EXPECT_OK(JEXKM_CreateCertChainValidator(db, methods, &validator));
    return validator;
  }

  ErrorNumber lastStatus() const {
    int status = -1;
    EXPECT_OK(JEXKM_attribute_get_numeric_value(db, JEXKM_ATTR_LAST_VALIDATION_RESULT, &status));
    return ErrorNumber(static_cast<uint32_t>(status));
  }
  std::optional<std::string> attribute(int id) const {
    const char* data = nullptr;
    uint32_t length = 0;
    EXPECT_OK(JEXKM_attribute_get_buffer(db, id, &data, &length));
    return data ? std::optional(std::string(data, length)) : std::nullopt;
  }

  JEXKM_DB_HANDLE db = createDatabase("keys.kdb");
  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestCert ca = root.issue(caSpec("CA"));
  const TestCert leaf = ca.issue(leafSpec("Leaf"));

 private:
  template <class Call>
  static int withVerdict(Call call) {
    bool valid = true;
    const int code = call(&valid);
    if (code != JEXKM_ERR_NULL_PARAMETER) {
      EXPECT_EQ(valid, code == JEXKM_OK);
    }
    return code;
  }
};

}  // namespace jex::test
