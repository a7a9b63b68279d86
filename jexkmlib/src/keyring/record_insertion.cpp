/*
 * Inserts key, key-pair, CRL and bare key records into an open key database through its
 * JEXDBManager. Key records take the long way: each may be validated and preceded by its issuers,
 * a duplicate may be passed over or take the place of a certificate without a key, and at the end
 * the default flag is settled among old and new keys. The other kinds share one plain loop that
 * stops at the first refusal. No transaction spans a whole call; only the replacement of a
 * certificate has one of its own.
 */
#include "keyring/record_insertion.h"

#include <functional>

#include "asn1/utility.h"
#include "issuing/ca_choice.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "keydb/private_keys.h"
#include "keyring/db_records.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "registry/ozmval.h"
#include "runtime/frame.h"

namespace jex {
namespace {

// Throws for a handle that has no key database behind it. The reference comes from the entry of
// `db`, so callers keep `db` in scope for as long as they use the manager.
JEXDBManager& requireManager(const OpenDatabase& db) {
  if (!db.entry().keyDb) throw JEXKM_ERR_INVALID_DB_HANDLE;
  return *db.entry().keyDb;
}

// Validation

CertRef certRefOf(const JEXASNx509Certificate& certificate) {
  return CertRecord::fromDer(JEXASNUtility::getDEREncoding(certificate));
}

std::vector<CertRef> certRefsOf(const JEXASNKeyRecordContainer& records) {
  JEXASNCertificateContainer certificates;
  KMLYR_GetCertificateContainer(records, certificates);
  std::vector<CertRef> refs;
  for (const JEXASNx509Certificate& certificate : certificates) refs.push_back(certRefOf(certificate));
  return refs;
}

// Compares the two names only; no signature is looked at.
bool isSelfIssued(const CertRecord& certificate) {
  return sameBytes(certificate.issuer(), certificate.subject());
}

/// From the anchor to the certificate. Throws the status of a refusal.
std::vector<CertRef> validChain(const JEXDBManager* manager, const CertRef& certificate,
                                std::span<const CertRef> extras) {
  const auto validator = KMLYR_MakeJEXVALManager(manager);
  if (!validator) throw JEXKM_ERR_NOT_INITIALIZED;
  ValidatedChain chain = validator->getChain(certificate, extras);
  if (chain.status != ValidationStatus::Valid) throw JEXVALException(chain.status);
  // The move is spelled out because returning a member of a local object would otherwise copy the
  // vector.
  return std::move(chain.certificates);
}

void KMLYR_ValidateCert(const JEXDBManager& manager, const CertRef& certificate,
                        std::span<const CertRef> extras) {
  const JEXTraceScope scope("KMLYR_ValidateCert(JEXDBManager)");
  // Only the throw matters here, so the chain is dropped. A self-issued certificate has no issuer
  // to look up, and the validator is given no database for it.
  validChain(isSelfIssued(*certificate) ? nullptr : &manager, certificate, extras);
}

void KMLYR_ValidateKeyRecord(const JEXDBManager& manager, const JEXASNKeyRecord& record,
                             const JEXASNKeyRecordContainer& extraRecords) {
  const JEXTraceScope scope("KMLYR_ValidateKeyRecord()");
  KMLYR_ValidateCert(manager, certRefOf(record.getCertificate()), certRefsOf(extraRecords));
}

// Matches the complete DER encoding, not just names or serial numbers. The result is a copy that
// the caller owns, or null when no record matches.
std::unique_ptr<JEXASNKeyRecord> KMLYR_GetKeyByCertificate(const CertRecord& certificate,
                                                           const JEXASNKeyRecordContainer& records) {
  const JEXTraceScope scope("KMLYR_GetKeyByCertificate()");
  for (const JEXASNKeyRecord& record : records) {
    if (sameBytes(JEXASNUtility::getDEREncoding(record.getCertificate()), certificate.der())) {
      return std::make_unique<JEXASNKeyRecord>(record);
    }
  }
  return nullptr;
}

/// The records of the certificate's issuers, from the anchor down.
JEXASNKeyRecordContainer KMLYR_GetIssuerChain(const JEXDBManager& manager, const JEXASNKeyRecord& record,
                                              const JEXASNKeyRecordContainer& extraRecords) {
  const JEXTraceScope scope("KMLYR_GetIssuerChain()");
  JEXASNKeyRecordContainer issuers;
  const CertRef certificate = certRefOf(record.getCertificate());
  // Such a certificate is its own issuer, so there is nothing to insert before it.
  if (isSelfIssued(*certificate)) return issuers;

  std::vector<CertRef> chain = validChain(&manager, certificate, certRefsOf(extraRecords));
  // The chain ends with the certificate itself, which is not one of its issuers: root,
  // intermediate, leaf becomes root, intermediate.
  chain.pop_back();
  for (const CertRef& link : chain) {
    // A record in the database is preferred to one that came along with the insertion. An issuer
    // found in neither place is left out without an error.
    auto issuer = manager.findKeyRecord(ItemQuery::byIssuerAndSerial(link->issuer(), link->serialNumber()));
    if (!issuer) issuer = KMLYR_GetKeyByCertificate(*link, extraRecords);
    if (issuer) issuers.push_back(std::move(issuer));
  }
  return issuers;
}

// Insertion

void KMLYR_InsertKeyRecord(JEXDBManager& manager, const JEXASNKeyRecord& record,
                           const JEXASNKeyRecordContainer& extraRecords, bool validate) {
  const JEXTraceScope scope("KMLYR_InsertKeyRecord()");
  if (validate) {
    // Runs before the first insertion, so a certificate that is refused brings none of its issuers
    // into the database.
    KMLYR_ValidateKeyRecord(manager, record, extraRecords);
    for (const JEXASNKeyRecord& issuer : KMLYR_GetIssuerChain(manager, record, extraRecords)) {
      // Issuers arrive from the anchor down, so each one is stored before what it issued. One
      // whose label is already in the database is skipped, which also covers those that were found
      // there in the first place.
      if (!manager.findKeyRecord(ItemQuery::byLabel(issuer.label.get_value())))
        manager.insertKeyRecord(issuer);
    }
  }
  manager.insertKeyRecord(record);
}

bool isDuplicate(const JEXException& exception) {
  const int code = KMLYR_GetErrorCode(exception);
  // Relies on the duplicate codes being consecutive, with these two as the first and the last.
  return code >= JEXKM_ERR_DATABASE_DUPLICATE_KEY && code <= JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CRL;
}

/// A key's certificate may be listed once more on its own, as a root. A database holds it only once, so the
/// key takes the place of that copy, and its trust.
void displaceKeylessCopy(JEXDBManager& manager, JEXASNKeyRecord record) {
  // A record without a key has nothing to add to the copy. The record is taken by value because
  // its flags change below, and the caller's container must keep its own.
  if (!KMLYR_IsEncryptedPrivateKeyInfoPresent(record)) return;
  JEXDataStore& store = manager.store();
  const auto copy = store.getItem<JEXCertItem>(
      ItemQuery::byTbsCertificate(JEXASNUtility::getDEREncoding(record.getCertificate().tbsCertificate)));
  // Without a copy of this certificate the duplicate was something else, such as the label, and
  // the record is passed over.
  if (!copy) return;
  const JEXString label(record.label.get_value());
  // The copy's own label becomes free when the copy is deleted, so it may be used again. Any other
  // label must be unused.
  if (label != copy->getLabelAsString() && KMLYR_IsKeyLabelUsed(store, label.c_str())) return;

  // Trust is kept if either side has it: an untrusted record that replaces a trusted copy becomes
  // trusted. The default flag is the record's own.
  record.flags.set_flags(record.flags.is_trusted() || copy->isTrusted(), record.flags.is_default());
  // The copy has to go before the key can be inserted, so the two steps belong together; commit()
  // is reached only when both have succeeded.
  JEXDataStore::Transaction transaction(store);
  if (!store.deleteItem(*copy)) throw JEXKM_ERR_DATABASE;
  manager.insertKeyRecord(record);
  transaction.commit();
}

// The default key

void KMLYR_SetIsDefault(JEXASNKeyRecord& record, bool isDefault) {
  const JEXTraceScope scope("KMLYR_SetIsDefault()");
  // set_flags() takes both flags at once, so the trust is read and passed back unchanged.
  record.flags.set_flags(record.flags.is_trusted(), isDefault);
}

void KMLYR_KeyDbTurnOffDefault(JEXDBManager& manager) {
  const JEXTraceScope scope("KMLYR_KeyDbTurnOffDefault()");
  const auto iterator = manager.getKeyRecordIterator();
  while (const auto record = manager.getNextKeyRecord(*iterator)) {
    // Records without the flag are not written again.
    if (!KMLYR_GetIsDefault(*record)) continue;
    KMLYR_SetIsDefault(*record, false);
    manager.updateKeyRecord(*record);
  }
}

/// Where several keys claim to be the default, leaves the flag to the old one, or else to the first key of
/// `inserted` if that has it.
void keepOneDefault(JEXDBManager& manager, const JEXASNKeyRecordContainer& inserted,
                    const JEXASNKeyRecord* oldDefault, bool preferNew) {
  // The first in the order of `inserted`, although the records were inserted from the last to the
  // first.
  const JEXASNKeyRecord* firstKey = nullptr;
  size_t claims = oldDefault ? 1 : 0;
  for (const JEXASNKeyRecord& record : inserted) {
    if (!KMLYR_IsEncryptedPrivateKeyInfoPresent(record)) continue;
    if (!firstKey) firstKey = &record;
    if (KMLYR_GetIsDefault(record)) ++claims;
  }
  // One claim or none leaves nothing to settle. With two or more, at least one comes from
  // `inserted`, since the old default counts for only one; `firstKey` is therefore not null below.
  if (claims < 2) return;

  KMLYR_KeyDbTurnOffDefault(manager);
  // Only the flag is written: a record that was passed over must not replace the key that holds its label.
  const JEXASNKeyRecord& winner = oldDefault && !preferNew ? *oldDefault : *firstKey;
  if (const auto stored = manager.findKeyRecord(ItemQuery::byLabel(winner.label.get_value()))) {
    // The old default was read with its flag set, so it gets it back. The first key gets only what
    // it brought: if A, B and C are inserted, only B and C have the flag and A is chosen, no key
    // is the default afterwards.
    KMLYR_SetIsDefault(*stored, winner.flags.is_default());
    manager.updateKeyRecord(*stored);
  }
}

// `insert` may be a member function of the manager or a callable that takes it as first argument;
// std::invoke handles both. The first JEXException ends the loop, and the records before it stay
// inserted. Anything else that is thrown goes on to the caller's engineEntry().
template <class Records, class Insert>
int insertEach(JEXKM_DB_HANDLE handle, const Records& records, Insert insert) {
  const OpenDatabase db(handle);
  JEXDBManager& manager = requireManager(db);
  try {
    for (const auto& record : records) std::invoke(insert, manager, record);
  } catch (const JEXException& exception) {
    KMLYR_DumpException(exception);
    return JEXKM_ERR_UNKNOWN;
  }
  return JEXKM_OK;
}

}  // namespace

int KMLYR_InsertKeyRecords(JEXKM_DB_HANDLE handle, const JEXASNKeyRecordContainer& records,
                           InsertionRules rules) noexcept {
  return engineEntry("KMLYR_InsertKeyRecords()", [&] {
    const OpenDatabase db(handle);
    JEXDBManager& manager = requireManager(db);
    // Comes after the handle has been checked, so a wrong handle is reported even when there is
    // nothing to insert.
    if (records.empty()) return JEXKM_OK;

    // Has to be read before the loop, as the new records may bring default flags of their own.
    const auto oldDefault = KMLYR_KeyDbGetDefaultKeyRec(manager);
    db.dropValidationSetUp();
    // The test comes before the decrement, which keeps the unsigned index in range: 3 records are
    // visited as 2, 1, 0.
    for (size_t i = records.size(); i-- > 0;) {
      try {
        // All the records go along as extras, so a chain can pass through an issuer that the loop
        // has not reached yet.
        KMLYR_InsertKeyRecord(manager, records[i], records, rules.validate);
      } catch (const JEXException& exception) {
        // Any other failure ends the call here, before the default flag is settled.
        if (!rules.ignoreDup || !isDuplicate(exception)) throw;
        displaceKeylessCopy(manager, records[i]);
      }
    }
    keepOneDefault(manager, records, oldDefault.get(), rules.preferNew);
    return JEXKM_OK;
  });
}

int KMLYR_InsertKeyPairRecords(JEXKM_DB_HANDLE handle, const JEXASNKeyPairRecordContainer& records) noexcept {
  return engineEntry("KMLYR_InsertKeyPairRecords()",
                     [&] { return insertEach(handle, records, &JEXDBManager::insertKeyPairRecord); });
}

int KMLYR_InsertCRLRecords(JEXKM_DB_HANDLE handle, const JEXASNCRLRecordContainer& records) noexcept {
  return engineEntry("KMLYR_InsertCRLRecords()",
                     [&] { return insertEach(handle, records, &JEXDBManager::insertCRLRecord); });
}

int KMLYR_InsertBareKeyRecords(JEXKM_DB_HANDLE handle, const std::vector<BareKeyRecord>& records) noexcept {
  return engineEntry("KMLYR_InsertBareKeyRecords()", [&] {
    return insertEach(handle, records, [](JEXDBManager& manager, const BareKeyRecord& record) {
      // The store reports a refusal by its result, which is turned into an exception so that
      // insertEach() treats it like those of the manager. Only the encrypted key and the label are
      // stored; publicKeyInfo is not.
      if (!manager.store().insertItem(JEXKeyItem(record.encryptedPrivateKeyInfo, record.label)))
        throw JEXDBException(DbError::InsertRefused);
    });
  });
}

}  // namespace jex
