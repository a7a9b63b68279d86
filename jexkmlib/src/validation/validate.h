// The checks that operations run on a certificate before they store or use it.
#pragma once

#include <span>

#include "jexlyr/store/data_store.h"
#include "registry/open_database.h"

namespace jex {

/// Validates against the database's set-up, and records the status in its entry. A refusal is thrown as a
/// JEXVALException. Pass a stored certificate's own record: it remembers who signed it, which makes its next
/// validation cheap.
///
/// A Diffie-Hellman key cannot sign, so a certificate for such a key that names Diffie-Hellman as its
/// signature algorithm passes unchecked.
void KMLYR_ValidateCert(const OpenDatabase& db, const CertRef& certificate,
                        std::span<const CertRef> extras = {});

/// JEXKM_OK when the private key of `key` belongs to the certificate, else JEXKM_ERR_VALIDATION_KEY_PAIR.
int KMLYR_ValidateKeyPair(const JEXDataStore& store, const CertRecord& certificate, const JEXStoreItem& key);

/// The record of a caller's certificate. Throws JEXASNException unless all of it decodes.
CertRef decodeCertRecord(ByteView der);

}  // namespace jex
