// Certificates and their extensions as records. The builders throw.
#pragma once

#include "asn1/x509.h"
#include "records/jexkmdat.h"

namespace jex {

int KMLYR_ExtractCertItem(const unsigned char* der, uint32_t derLen, JEXKM_CertItem** certItem) noexcept;

/// Refuses an EC key that does not name its curve.
RecordPtr<JEXKM_CertItem> KMLYR_GetCertItemFromAsnCert(const JEXASNx509Certificate& certificate);

RecordPtr<JEXKM_CertExtensions> KMLYR_GetCertExtensionsFromAsnExtensions(
    const JEXASNx509Extensions& extensions);
/// Null when there are none.
RecordPtr<JEXKM_CertExtItemList> KMLYR_BuildCertExtListFromAsnExtensions(
    const JEXASNx509Extensions& extensions);
RecordPtr<JEXKM_CertExtItem> KMLYR_GetCertExtItemFromAsnExtension(const JEXASNx509Extension& extension);

}  // namespace jex
