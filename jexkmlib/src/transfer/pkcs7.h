#pragma once

#include "jexkm/records.h"

namespace jex {

/// The certificates of a signed-data message as one chain, the top-most issuer first.
int KMLYR_ExtractCertListFromPKCS7Data(const unsigned char* data, size_t length,
                                       JEXKM_CertItemList** certList) noexcept;

}  // namespace jex
