// PKCS#12 has no bag for a pending request, and other tools drop a key that has no certificate. So a request
// is kept in a certificate that stands in for the one to come: for the same key, expired, not validly signed,
// and with the request's exact bytes in an extension.
#pragma once

#include "jexlyr/store/cert_record.h"

namespace jex::pkcs12 {

/// `keyId` makes it differ from every other placeholder, also from one for the same request.
JEXBuffer placeholderFor(ByteView request, ByteView keyId);

bool isCertRequestCertificate(const CertRecord& certificate);

/// Throws a JEXASNException when the placeholder holds no request.
JEXBuffer requestIn(const CertRecord& placeholder);

}  // namespace jex::pkcs12
