// A new key with its self-signed certificate.

#include "asn1/utility.h"
#include "issuing/certificate_assembly.h"
#include "issuing/destination.h"
#include "issuing/extensions_item.h"
#include "issuing/key_identifiers.h"
#include "issuing/key_pairs.h"
#include "issuing/signature_codes.h"
#include "items/item_marks.h"
#include "records/name_text.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

// Carries the arguments shared by the three exported calls. It is filled by position from braced
// lists, so a field added anywhere but at the end shifts the values of the existing callers.
// `label`, `subject` and `extensions` are borrowed: what they point to has to live until the
// certificate has been made and stored.
struct SelfSignedOrder {
  const char* label;
  bool setDefault;
  uint32_t version;
  int keySize;
  const JEXKM_DNItem* subject;
  int days;
  // Stands when a caller's list leaves out the code. JEXKM_CreateSelfSignedCert does so, and
  // KMLYR_CreateSelfSignedCert then overwrites the value before it is used.
  JEXKM_SignatureAlgorithm code = JEXKM_SIG_BY_KEY;
  ByteView extensions = {};
};

// Merges the extensions asked for with the two key identifiers and answers the DER encoding. The
// subject's identifier is set first and then read back, and that value goes into the authority's
// identifier. As the certificate is its own issuer, both have to name the same key.
JEXBuffer withKeyIdentifiers(ByteView asked, const JEXASNSubjectPublicKeyInfo& publicKey,
                             const SignerCertificate& itself) {
  JEXASNx509Extensions extensions;
  // With nothing asked for, the list starts empty and receives just the identifiers.
  if (!asked.empty()) KMLYR_SetDEREncoding(asked, extensions);
  setSkid(publicKey, extensions, false);
  JEXASNOctetString keyIdentifier;
  getSkid(extensions, keyIdentifier);
  setAkid(keyIdentifier, itself, extensions);
  return JEXASNUtility::getDEREncoding(extensions);
}

/// The item, not yet stored.
JEXKeyCertItem KMLYR_MakeSelfSignedCertSigExt(const JEXDataStore& store, const SelfSignedOrder& order,
                                              const JEXASNx500Name& name) {
  const JEXTraceScope scope("KMLYR_MakeSelfSignedCertSigExt()");
  // The key comes first, because the public key info, the algorithm identifier and the signature
  // below are all derived from it.
  const JEXKRYKeyPair pair = makeKeyPairFor(store, order.code, static_cast<unsigned>(order.keySize));
  const JEXASNSubjectPublicKeyInfo publicKey = publicKeyInfoOf(pair, order.code);
  // The private key is passed along for JEXKM_SIG_BY_KEY, where the key and not the code decides
  // the algorithm.
  const JEXASNAlgorithmID algorithm = signatureAlgorithmOf(order.code, pair.getPrivateKey());
  JEXASNInteger serial;
  // The serial has to exist before the certificate is assembled, since it is used twice: as the
  // certificate's own serial and, with the name, in the authority key identifier.
  KMLYR_MakeRandSerial(serial);

  // Issuer and subject are the same name, and the signing key is the private half of the certified
  // key. These two together make the certificate self-signed.
  const JEXASNx509Certificate certificate =
      KMLYR_MakeCertificate({.version = order.version,
                             .serial = serial,
                             .issuer = name,
                             .subject = name,
                             .days = order.days,
                             .publicKey = publicKey,
                             .extensions = withKeyIdentifiers(order.extensions, publicKey, {name, serial})},
                            pair.getPrivateKey(), algorithm, store.getAlgorithmFactory());
  return {JEXKeyItem(pair.getPrivateKey(), {}), JEXCertItem(certificate, itemLabel(order.label))};
}

/// The former default key stays unless the new item is stored.
bool insertAsFlagged(JEXDataStore& store, const JEXKeyCertItem& item) {
  JEXDataStore::Transaction transaction(store);
  if (item.isDefault()) KMLYR_KeyDbTurnOffDefault(store);
  // Returning here skips commit(), which is what undoes the cleared default flag above.
  if (!store.insertItem(item)) return false;
  transaction.commit();
  return true;
}

// The common path of the three exports. It checks the arguments, builds the item in memory,
// verifies it, and only then stores it and hands it out, so a failure up to the signature check
// leaves the database unchanged. The function is noexcept, so what the helpers throw has to end as
// a return code inside engineEntry.
int KMLYR_CreateSelfSignedCertSigExt(JEXKM_DB_HANDLE handle, const SelfSignedOrder& order,
                                     const Destination& destination) noexcept {
  return engineEntry("KMLYR_CreateSelfSignedCertSigExt()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    // A null label and an empty one are refused alike.
    if (textOrEmpty(order.label).empty() || !order.subject || order.days == 0 || destination.lacksLength()) {
      return JEXKM_ERR_NULL_PARAMETER;
    }
    traceDetail("keyLabel:", order.label);

    const OpenDatabase db(handle);
    const SharedFactory factory = requireFactory();
    // Asked before the key pair is made, so that a label already in use does not cost a key
    // generation.
    requireUnusedLabel(db.store(), order.label);
    JEXASNx500Name name;
    KMLYR_BuildName(order.subject, name);

    JEXKeyCertItem item = KMLYR_MakeSelfSignedCertSigExt(db.store(), order, name);
    // A self-signed certificate has no other issuer to vouch for it, so it is marked as trusted
    // here rather than by validation.
    item.setTrusted(true);
    item.setDefault(order.setDefault);
    // A Diffie-Hellman key agrees on secrets and cannot sign, so a certificate made for that code
    // could not pass a check against its own key.
    if (order.code != JEXKM_SIG_DIFFIE_HELLMAN && !item.certificate()->isSelfSigned(factory.get())) {
      return JEXKM_ERR_VALIDATION_KEY_SIGNATURE;
    }
    return destination.handOutIfKept(item.encoding(), [&] {
      if (!insertAsFlagged(db.store(), item)) return JEXKM_ERR_DATABASE;
      // Comes after the commit: a new trusted certificate changes what other certificates can be
      // validated against, so the set-up made earlier no longer fits.
      db.dropValidationSetUp();
      // The item is already committed at this point, so a failure to write the output does not
      // remove it from the database.
      return destination.writeCertificate(item.encoding());
    });
  });
}

// Takes the order by value, so that the code can be filled in without changing the caller's copy.
int KMLYR_CreateSelfSignedCert(JEXKM_DB_HANDLE handle, SelfSignedOrder order,
                               const Destination& destination) noexcept {
  return engineEntry("KMLYR_CreateSelfSignedCert()", [&] {
    order.code = defaultSignatureCode();
    return KMLYR_CreateSelfSignedCertSigExt(handle, order, destination);
  });
}

int KMLYR_CreateSelfSignedCertWithExtensions(JEXKM_DB_HANDLE handle, SelfSignedOrder order,
                                             const JEXKM_CertExtensionsItem* extensions,
                                             const Destination& destination) noexcept {
  return engineEntry("KMLYR_CreateSelfSignedCertWithExtensions()", [&] {
    // Owns the bytes that `order.extensions` only views, so it must stay in scope until the call
    // below has returned.
    const JEXBuffer der = encodeExtensions(extensions);
    order.extensions = der;
    return KMLYR_CreateSelfSignedCertSigExt(handle, order, destination);
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_CreateSelfSignedCert(JEXKM_DB_HANDLE handle, const char* label, bool setDefault, uint32_t version,
                               int keySize, const JEXKM_DNItem* subject, int days, const char* file,
                               bool armour) {
  return exportEntry("JEXKM_CreateSelfSignedCert", handle, [&] {
    return KMLYR_CreateSelfSignedCert(handle, {label, setDefault, version, keySize, subject, days},
                                      {file, armour});
  });
}

// Here the extensions arrive already DER encoded, while JEXKM_CreateSelfSignedCertWithExtensions
// takes a list and encodes it first.
int JEXKM_CreateSelfSignedCertSigExt(JEXKM_DB_HANDLE handle, const char* label, bool setDefault,
                                     uint32_t version, int keySize, const JEXKM_DNItem* subject, int days,
                                     JEXKM_SignatureAlgorithm code, const uint8_t* extensions,
                                     uint32_t extensionsLen, const char* file, bool armour) {
  return exportEntry("JEXKM_CreateSelfSignedCertSigExt", handle, [&] {
    return KMLYR_CreateSelfSignedCertSigExt(
        handle,
        {label, setDefault, version, keySize, subject, days, code, bytesOrEmpty(extensions, extensionsLen)},
        {file, armour});
  });
}

int JEXKM_CreateSelfSignedCertWithExtensions(JEXKM_DB_HANDLE handle, const char* label, uint32_t version,
                                             int keySize, const JEXKM_DNItem* subject, int days,
                                             JEXKM_SignatureAlgorithm code,
                                             const JEXKM_CertExtensionsItem* extensions, uint8_t** der,
                                             uint32_t* derLen) {
  return exportEntry("JEXKM_CreateSelfSignedCertWithExtensions", handle, [&] {
    // This call has no parameter for the default flag, so it passes false and the present default
    // key keeps its place. The certificate goes to the caller's memory instead of a file.
    return KMLYR_CreateSelfSignedCertWithExtensions(handle,
                                                    {label, false, version, keySize, subject, days, code},
                                                    extensions, {.der = der, .derLen = derLen});
  });
}
