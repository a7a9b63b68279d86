#pragma once

#include "jexlyr/store/data_store.h"

namespace jex {

/// Completes the first pending request for the certificate's key, in one transaction. False when there is
/// none.
bool KMLYR_ReceiveCert(JEXDataStore& store, const CertRef& certificate, bool setDefault);

}  // namespace jex
