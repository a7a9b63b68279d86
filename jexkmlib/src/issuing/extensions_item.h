#pragma once

#include "asn1/x509.h"
#include "jexkm/extensions.h"

namespace jex {

/// Fills an empty list with the extensions that the caller's record asks for; null asks for none. Throws
/// JEXException, after which the list is of no use.
void KMLYR_GetAsnExtensionsFromCertExtensionsItem(JEXASNx509Extensions& extensions,
                                                  const JEXKM_CertExtensionsItem* item);

/// The DER of that list; empty when the record asks for nothing.
JEXBuffer encodeExtensions(const JEXKM_CertExtensionsItem* item);

}  // namespace jex
