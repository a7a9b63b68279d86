// Revoking a certificate: a new CRL with the entries of an earlier one and one more.

#include <climits>
#include <cstring>

#include "asn1/utility.h"
#include "base/base64.h"
#include "issuing/certificate_assembly.h"
#include "issuing/destination.h"
#include "issuing/extensions_item.h"
#include "issuing/signature_codes.h"
#include "jexlyr/crypto/crl_signing.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"

namespace jex {
namespace {

/// Of more days, the hours do not fit an int.
constexpr uint32_t kMostDays = INT_MAX / 24;

/// A caller's text with the length that came with it.
struct Counted {
  // The pair has three states. Text with a length above 0 is given, null with a length above 0 is
  // missing and refused, and a length of 0 counts as absent, whether or not the pointer is null.
  const char* text;
  uint32_t length;

  bool isGiven() const { return text && length != 0; }
  bool isMissing() const { return !text && length != 0; }
};

// Only borrows the caller's memory, so it must not outlive the exported call. The two labels are
// passed on as plain pointers and have to be zero-terminated; their lengths only tell whether they
// are given.
struct Revocation {
  ByteView earlierCrl;
  Counted caLabel;
  Counted label;
  Counted serial;
  uint32_t days;
  JEXKM_SignatureAlgorithm code;
  const JEXKM_CertExtensionsItem* entryExtensions;
  const JEXKM_CertExtensionsItem* crlExtensions;
};

void setRevokedSerial(const JEXDataStore& store, const Revocation& order, JEXASNInteger& serial) {
  // A serial wins over a label if both are given. It is passed with its length, so zero bytes
  // inside it do not cut it short.
  if (order.serial.isGiven()) return KMLYR_SetSerialNumber(serial, {order.serial.text, order.serial.length});
  // The entry check tests only the pointers. A label with a non-null pointer and length 0 passes
  // there and is caught here.
  if (!order.label.isGiven()) throw JEXKM_ERR_NULL_PARAMETER;
  const auto item = findByLabel<JEXKeyCertItem>(store, order.label.text);
  if (!item) throw JEXException(GeneralError::Unusable, "no key has the label to revoke");
  KMLYR_SetDEREncoding(item->certificate()->serialNumber(), serial);
}

JEXBuffer makeCrl(const JEXDataStore& store, const Revocation& order) {
  JEXASNx509Extensions crlExtensions;
  KMLYR_GetAsnExtensionsFromCertExtensionsItem(crlExtensions, order.crlExtensions);
  const JEXBuffer entryExtensions = encodeExtensions(order.entryExtensions);

  const auto ca = order.caLabel.text ? findByLabel<JEXKeyCertItem>(store, order.caLabel.text) : std::nullopt;
  // Reached for a null label as well as for one that no key with a certificate has.
  if (!ca) throw JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL;
  const JEXKRYKey key = ca->getPrivateKey();
  const JEXASNAlgorithmID algorithm = signatureAlgorithmOf(
      order.code, key, decode<JEXASNSubjectPublicKeyInfo>(ca->certificate()->subjectPublicKeyInfo()));

  JEXASNRevokedCertificates entries;
  if (!order.earlierCrl.empty()) {
    // Only the entries are carried over. Issuer, dates and extensions of the new CRL come from the
    // CA's certificate, the clock and this order.
    entries.assign(decode<JEXASNCertificateList>(order.earlierCrl).tbsCertList.revokedCertificates);
  }
  // Read once, so that the revocation date and thisUpdate are the same moment.
  const JEXVariantTime now = jex_time();
  JEXASNRevokedCertificate& entry = *entries.add_child();
  setRevokedSerial(store, order, entry.userCertificate);
  check(entry.revocationDate.set_value(now));
  if (!entryExtensions.empty()) KMLYR_SetDEREncoding(entryExtensions, entry.crlEntryExtensions);

  // nextUpdate is counted from `now` on a copy: 30 days put it 30 days after thisUpdate. The cast
  // to int relies on the limit that KMLYR_RevokeCert has checked.
  return JEXASNUtility::getDEREncoding(
      JEXASNUtility::buildCRL({.issuer = decode<JEXASNx500Name>(ca->certificate()->subject()),
                               .thisUpdate = now,
                               .nextUpdate = JEXVariantTime(now).add_days(static_cast<int>(order.days)),
                               .entries = entries,
                               .extensions = crlExtensions},
                              key, algorithm, store.getAlgorithmFactory()));
}

/// Only the name of a DER file ends at its length.
int writeCrl(Counted file, bool armour, ByteView crl) {
  if (!file.isGiven()) return JEXKM_OK;
  if (armour) return KMLYR_WriteBufferToFile(file.text, JEXUtility::pemdump(crl, "CRL"));
  // strnlen stops at the length or at an earlier zero byte: "a.crl" with length 5, or with length
  // 16 and a zero after the fifth character, both name a.crl.
  return KMLYR_WriteBufferToFile(JEXString(file.text, strnlen(file.text, file.length)).c_str(), crl);
}

int KMLYR_RevokeCert(JEXKM_DB_HANDLE handle, const Revocation& order, Counted file, bool armour,
                     uint8_t** der, uint32_t* derLen) noexcept {
  return engineEntry("KMLYR_RevokeCert()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    const Destination destination{file.isGiven() ? file.text : nullptr, armour, der, derLen};
    if (!destination.canReceive() || (!order.serial.text && !order.label.text))
      return JEXKM_ERR_NULL_PARAMETER;
    // Runs before the next checks, so their refusals find the block cleared already.
    destination.clearBlock();
    // With a 32-bit int the limit is 89478485 days, or 2147483640 hours, just below INT_MAX. A
    // larger number gets the same error code as a missing argument.
    if (order.caLabel.isMissing() || order.label.isMissing() || order.serial.isMissing() ||
        file.isMissing() || order.days > kMostDays) {
      return JEXKM_ERR_NULL_PARAMETER;
    }

    const OpenDatabase db(handle);
    // The new CRL is not stored, so the caller has to keep it and pass it as the earlier one next
    // time, or its entries are lost.
    const JEXBuffer crl = makeCrl(db.store(), order);
    // The result is held back until the DER is handed out, so a caller still gets the CRL when the
    // file could not be written.
    const int written = writeCrl(file, armour, crl);
    destination.handOut(crl);
    return written;
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_RevokeCert(JEXKM_DB_HANDLE handle, const uint8_t* earlierCrl, uint32_t earlierCrlLen,
                     const char* caLabel, uint32_t caLabelLen, const char* label, uint32_t labelLen,
                     const uint8_t* serial, uint32_t serialLen, uint32_t days, JEXKM_SignatureAlgorithm code,
                     const JEXKM_CertExtensionsItem* entryExtensions,
                     const JEXKM_CertExtensionsItem* crlExtensions, uint8_t /*reserved*/, const char* file,
                     uint32_t fileLen, uint8_t armour, uint8_t** der, uint32_t* derLen) {
  return exportEntry("JEXKM_RevokeCert", handle, [&] {
    const Revocation order{.earlierCrl = bytesOrEmpty(earlierCrl, earlierCrlLen),
                           .caLabel = {caLabel, caLabelLen},
                           .label = {label, labelLen},
                           .serial = {reinterpret_cast<const char*>(serial), serialLen},
                           .days = days,
                           .code = code,
                           .entryExtensions = entryExtensions,
                           .crlExtensions = crlExtensions};
    return KMLYR_RevokeCert(handle, order, {file, fileLen}, armour != 0, der, derLen);
  });
}
