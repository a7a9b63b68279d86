/*
 * Inserts the built-in CA certificates, or a single given one, into a store as trusted items. Each
 * table row is decoded from base64 and passed to the insertion, which leaves out certificates not
 * valid now and accepts exact duplicates. A whole set goes through one transaction.
 */
#include "keydb/jexkmtrustca.h"

#include "asn1/utility.h"
#include "keydb/private_keys.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/armour.h"
#include "runtime/frame.h"
#include "runtime/memory.h"

namespace jex {
namespace {

// The build makes the rows from ca-certificates/.
constexpr TrustCAEntry kDefaultSet[] = {
#include "ca_set1.inc"
};
constexpr TrustCAEntry kAdditionalSet[] = {
#include "ca_set2.inc"
};

int insertRow(JEXDataStore& store, const TrustCAEntry& row) {
  uint8_t* der = nullptr;
  uint32_t length = 0;
  const int code = KMB64_DecodeBufToBuf(&der, &length, asBytes(row.base64));
  // Takes over the decoded buffer before the code is examined, so it is released on every path.
  // The insertion reads it while owner is still alive.
  const CallerPtr<uint8_t> owner(der);
  return code == JEXKM_OK ? KMLYR_InsertCACertToKeyDb(store, {der, length}, row.label) : code;
}

bool holdsUnderLabel(const JEXDataStore& store, ByteView der, const char* label) {
  const auto stored = findByLabel<JEXCertItem>(store, label);
  return stored && sameBytes(stored->certificate()->der(), der);
}

}  // namespace

int KMLYR_InsertCACertToKeyDb(JEXDataStore& store, ByteView der, const char* label) noexcept {
  return engineEntry("KMLYR_InsertCACertToKeyDb()", [&] {
    try {
      const auto certificate = decode<JEXASNx509Certificate>(der);
      // Applies to a certificate that is not yet valid as well as to an expired one. Both count as
      // success, though nothing is inserted.
      if (!KMLYR_Within(certificate.tbsCertificate.validity)) {
        traceDetail("expired:", label);
        return JEXKM_OK;
      }
      JEXCertItem item(certificate, itemLabel(label));
      item.setTrusted(true);
      return store.insertItem(item) ? JEXKM_OK : JEXKM_ERR_DATABASE;
    } catch (const JEXException& exception) {
      const int code = KMLYR_GetErrorCode(exception);
      // Success only if the item under this label holds the very same bytes. A different
      // certificate under the same label keeps the duplicate label code.
      if (code == JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL && holdsUnderLabel(store, der, label)) {
        traceDetail("Ignoring a duplicate CA Cert");
        return JEXKM_OK;
      }
      KMLYR_DumpException(exception);
      traceDetail("invalid:", label);
      return code;
    }
  });
}

int KMLYR_InsertSomeCAs(JEXDataStore& store, std::span<const TrustCAEntry> rows) {
  const JEXTraceScope scope("KMLYR_InsertSomeCAs()");
  for (const TrustCAEntry& row : rows) {
    const int code = insertRow(store, row);
    // A row that fails validation is passed over and the rest go on; any other failure ends the
    // loop.
    if (code != JEXKM_OK && code != JEXKM_ERR_VALIDATION) return code;
  }
  return JEXKM_OK;
}

int KMLYR_InsertDefaultTrustCACert(JEXDataStore& store, int set) {
  const JEXTraceScope scope("KMLYR_InsertDefaultTrustCACert()");
  if (set != JEXKM_CA_SET_DEFAULT && set != JEXKM_CA_SET_ADDITIONAL) return JEXKM_ERR_PARAMETER;
  using Rows = std::span<const TrustCAEntry>;
  const Rows rows = set == JEXKM_CA_SET_DEFAULT ? Rows(kDefaultSet) : Rows(kAdditionalSet);

  JEXDataStore::Transaction transaction(store);
  const int code = KMLYR_InsertSomeCAs(store, rows);
  // Commits even when a row failed, which is what keeps the rows before it. The code of the
  // failure is still returned.
  transaction.commit();
  return code;
}

int KMLYR_StoreCATrust(JEXKM_DB_HANDLE handle, int set) noexcept {
  return engineEntry("KMLYR_StoreCATrust()", [&] {
    if (set > JEXKM_CA_SET_ADDITIONAL) return JEXKM_ERR_PARAMETER;
    // The temporary OpenDatabase lives until the end of the full expression, and so throughout the
    // insertion.
    return KMLYR_InsertDefaultTrustCACert(OpenDatabase(handle).store(), set);
  });
}

}  // namespace jex

using namespace jex;

int JEXKM_StoreCATrust(JEXKM_DB_HANDLE handle, int set) {
  return exportEntry("JEXKM_StoreCATrust", handle, [&] { return KMLYR_StoreCATrust(handle, set); });
}
