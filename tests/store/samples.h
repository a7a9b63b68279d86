// Items for the tests of the stores.
#pragma once

#include <string>
#include <vector>

#include "jexlyr/crypto/password.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/data_store.h"
#include "support/database.h"
#include "support/store_labels.h"

namespace jex::test {

inline JEXPasswordEncryptor password(std::string_view text) { return JEXPasswordEncryptor(asBytes(text)); }

inline constexpr const char* kNewPassword = "second password";

// Each call makes a different item: a pattern made by openssl, with a new key or number put in. Their
// signatures are therefore wrong, which is no business of a store's.
JEXCertItem newCert(const std::string& label);
JEXKeyCertItem newKeyCert(const std::string& label);
JEXKeyCertReqItem newRequest(const std::string& label);
JEXKeyItem newKey(const std::string& label);
JEXCrlItem newCrl(const std::string& label);
JEXStoreItem newItem(ItemKind kind, const std::string& label);
/// For the key of a request or of another certificate.
JEXCertItem newCertFor(const JEXStoreItem& owner, const std::string& label);

JEXStoreItem relabelled(JEXStoreItem item, const std::string& label);

/// The item under the label, which must be there.
JEXStoreItem itemAt(const JEXDataStore& store, const std::string& label);
/// Inserts the item, or throws.
void add(JEXDataStore& store, const JEXStoreItem& item);

/// All that can be seen of an item, with a digest in the place of each encoding, or of a store's items.
std::string describe(const JEXStoreItem& item);
std::vector<std::string> describe(const JEXDataStore& store);

/// True when the item's encrypted key opens with the password, and belongs to its public key.
bool keyOpensWith(const JEXStoreItem& item, std::string_view text);

}  // namespace jex::test
