#pragma once

#include "asn1/oid.h"
#include "jexlyr/store/data_store.h"

namespace jex::JEXKRYUtility {

/// The value of an extension of the certificate under the label. A secret key comes back decrypted, in a
/// sensitive buffer. Nothing when there is no such certificate or extension, or no key to decrypt with.
std::optional<JEXBuffer> getExtensionBlob(const JEXDataStore& store, std::string_view label, const Oid& id);

}  // namespace jex::JEXKRYUtility
