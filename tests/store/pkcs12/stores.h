// What the tests of the PKCS#12 and PEM stores share.
#pragma once

#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/open.h"
#include "jexlyr/store/pkcs12/container.h"
#include "jexlyr/store/pkcs12/nodup_view.h"
#include "jexlyr/store/pkcs12/p12_store.h"
#include "support/pki.h"
#include "support/store_labels.h"
#include "support/workspace.h"

namespace jex::test {

using Store = std::unique_ptr<JEXDataStore>;
using Texts = std::vector<std::string>;
using pkcs12::Bag;

constexpr const char* kPassword = "secret";

JEXPasswordEncryptor passwordOf(std::string_view text);
Store createStore(const std::string& path, std::string_view password = kPassword);
Store openStore(const std::string& path, std::string_view password = kPassword);
Store openView(const std::string& path, std::string_view password = kPassword);

/// A line for each item, sorted: "pair LABEL", "cert LABEL untrusted" and so on. A pair or request whose keys
/// do not belong together is "MISMATCHED".
Texts listing(const JEXDataStore& store);
JEXStoreItem itemOf(const JEXDataStore& store, ItemKind kind, std::string_view label);

/// These are trusted.
JEXStoreItem certItem(const TestCert& certificate, const std::string& label);
JEXStoreItem pairItem(const TestCert& certificate, const std::string& label);
JEXStoreItem keyItem(const TestKey& key, const std::string& label);

/// An empty name or identifier is left out.
Bag certBag(const TestCert& certificate, std::string_view name = {}, std::string_view keyId = {});
Bag keyBag(const TestKey& key, std::string_view name = {}, std::string_view keyId = {});
Bag shroudedBag(const TestKey& key, std::string_view name = {}, std::string_view keyId = {},
                std::string_view password = kPassword);

void writeBags(const std::string& path, std::vector<Bag> bags, std::vector<JEXBuffer> foreignSafes = {});
pkcs12::Container readContainer(const std::string& path, std::string_view password = kPassword);

std::string certificatePem(const TestCert& certificate);
std::string keyPem(const TestKey& key);
size_t countOf(std::string_view part, std::string_view text);

}  // namespace jex::test
