#pragma once

#include "jexlyr/store/data_store.h"

namespace jex {

/// Completes the first pending request for the certificate's key, in one transaction. False when there is
/// none. The new item is trusted, unless `keepDistrust` and the store held the certificate untrusted.
bool KMLYR_ReceiveCert(JEXDataStore& store, const CertRef& certificate, bool setDefault,
                       bool keepDistrust = false);

}  // namespace jex
