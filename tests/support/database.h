// Databases for tests. What goes wrong here throws, and so fails the test.
#pragma once

#include <string>
#include <vector>

#include "jexlyr/crypto/key.h"
#include "jexlyr/store/item.h"
#include "support/library.h"

namespace jex::test {

inline constexpr const char* kPassword = "correct horse";

/// An empty database, of the kind that the file's extension says.
JEXKM_DB_HANDLE createDatabase(const std::string& file, const char* password = kPassword);
JEXKM_DB_HANDLE openDatabase(const std::string& file, const char* mode = "rw",
                             const char* password = kPassword);
/// The code of opening the file, which is closed again.
int tryOpen(const std::string& file, const char* password = kPassword, const char* mode = "rw");

// Items with a fresh P-256 key, whose common name is their label. Certificates are self-signed.
JEXCertItem newCertItem(const std::string& label);
JEXKeyCertItem newKeyCertItem(const std::string& label);
JEXKeyCertReqItem newRequestItem(const std::string& label);

// These go straight to the handle's store, past the checks of the interface.
void storeItem(JEXKM_DB_HANDLE handle, const JEXStoreItem& item);
std::vector<JEXStoreItem> storedItems(JEXKM_DB_HANDLE handle, ItemKind kind);
std::vector<std::string> storedLabels(JEXKM_DB_HANDLE handle, ItemKind kind = ItemKind::Cert);

struct DatabaseKind {
  const char* name;
  const char* extension;
  JEXKM_KeystoreType type;
  JEXKM_KeystoreType strongType;
};

inline constexpr DatabaseKind kDatabaseKinds[] = {
    {"Lyr", ".kdb", JEXKM_KEYSTORE_LYR, JEXKM_KEYSTORE_LYR_STRONG},
    {"Pkcs12", ".p12", JEXKM_KEYSTORE_PKCS12, JEXKM_KEYSTORE_PKCS12_STRONG},
};

/// Runs each test on an empty LYR key database and on an empty PKCS#12 file, open as `db`:
///
///     class Labels : public WithDatabase {};
///     ON_EACH_DATABASE_KIND(Labels);
///     TEST_P(Labels, ...) { ... }
class WithDatabase : public WithLibrary, public testing::WithParamInterface<DatabaseKind> {
 protected:
  static bool isLyr() { return GetParam().type == JEXKM_KEYSTORE_LYR; }
  /// The name of another database of the same kind.
  static std::string fileNamed(const std::string& base) { return base + GetParam().extension; }

  /// Closes `db` and opens it anew, to show what reached the disk.
  void reopen(const char* mode = "rw", const char* password = kPassword);

  const std::string file = fileNamed("keys");
  JEXKM_DB_HANDLE db = createDatabase(file);
};

#define ON_EACH_DATABASE_KIND(Suite)                                                \
  INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(::jex::test::kDatabaseKinds), \
                           [](const auto& kind) { return kind.param.name; })

}  // namespace jex::test
