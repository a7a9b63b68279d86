// A store has no item for a secret or for domain parameters, so each is kept as the one extension of a
// self-signed placeholder certificate. A secret is encrypted under the placeholder's key, which is stored
// too.

#include "asn1/utility.h"
#include "issuing/certificate_assembly.h"
#include "issuing/key_pairs.h"
#include "issuing/signature_codes.h"
#include "jexlyr/crypto/utility.h"
#include "records/name_text.h"
#include "registry/labels.h"
#include "registry/open_database.h"
#include "runtime/frame.h"

namespace jex {
namespace {

constexpr JEXKM_SignatureAlgorithm kPlaceholderCode = JEXKM_SIG_RSA_SHA1;
constexpr unsigned kPlaceholderBits = 2048;
constexpr int kPlaceholderDays = 3650;
constexpr uint32_t kShortestRandomSecret = 16;
// RSAES-PKCS1-v1_5 encrypts at most the size of the modulus less 11 octets (RFC 8017, 7.2.1).
constexpr uint32_t kPkcs1Padding = 11;
constexpr uint32_t kLongestSecret = kPlaceholderBits / 8 - kPkcs1Padding;

bool isSecret(const Oid& id) { return id == JEXASNOID::VALUE_JEX_EncryptedSymmetricKey; }

/// The record borrows its texts, and is only for reading.
void KMLYR_InitDefaultDNItem(const char* name, JEXKM_DNItem* dn) {
  const JEXTraceScope scope("KMLYR_InitDefaultDNItem()");
  *dn = {};
  dn->commonName = const_cast<char*>(name);
  dn->organizationalUnit = const_cast<char*>("JEXPAK");
  dn->organization = const_cast<char*>("Norvane");
  dn->country = const_cast<char*>("US");
}

JEXASNx509Certificate makePlaceholder(const char* label, const Oid& id, ByteView blob,
                                      const JEXKRYKeyPair& pair, const JEXKRYAlgorithmFactory* factory) {
  JEXASNx509Extensions extensions;
  JEXASNx509Extension& extension = *extensions.add_child();
  extension.extnID.set_value(id);
  extension.critical.set_value(false);
  extension.extnValue.set_value(blob);

  JEXKM_DNItem dn;
  KMLYR_InitDefaultDNItem(label, &dn);
  JEXASNx500Name name;
  KMLYR_BuildName(&dn, name);
  JEXASNInteger serial;
  KMLYR_MakeRandSerial(serial);

  return KMLYR_MakeCertificate({.version = JEXKM_CERT_V3,
                                .serial = serial,
                                .issuer = name,
                                .subject = name,
                                .days = kPlaceholderDays,
                                .publicKey = publicKeyInfoOf(pair, kPlaceholderCode),
                                .extensions = JEXASNUtility::getDEREncoding(extensions)},
                               pair.getPrivateKey(),
                               signatureAlgorithmOf(kPlaceholderCode, pair.getPrivateKey()), factory);
}

int setExtensionBlob(JEXDataStore& store, const char* label, const Oid& id, ByteView value) {
  const JEXTraceScope scope("setExtensionBlob()");
  requireUnusedLabel(store, label);
  const JEXKRYAlgorithmFactory* factory = store.getAlgorithmFactory();
  const JEXKRYKeyPair pair = KMLYR_MakeKeyPair(factory, kPlaceholderCode, kPlaceholderBits);
  const JEXBuffer blob = isSecret(id)
                             ? JEXKRYUtility::encryptData_RSAPKCS(pair.getPublicKey(), value, factory)
                             : JEXBuffer(value);

  const JEXCertItem placeholder(makePlaceholder(label, id, blob, pair, factory), itemLabel(label));
  const bool stored =
      isSecret(id) ? store.insertItem(JEXKeyCertItem(JEXKeyItem(pair.getPrivateKey(), {}), placeholder))
                   : store.insertItem(placeholder);
  return stored ? JEXKM_OK : JEXKM_ERR_DATABASE;
}

int KMLYR_InsertExtensionBlob(JEXKM_DB_HANDLE handle, const char* label, const Oid& id, const uint8_t* data,
                              uint32_t length) noexcept {
  return engineEntry("KMLYR_InsertExtensionBlob()", [&] {
    if (handle == 0) return JEXKM_ERR_INVALID_DB_HANDLE;
    if (textOrEmpty(label).empty() || length == 0) return JEXKM_ERR_NULL_PARAMETER;

    const OpenDatabase db(handle);
    if (!data && (!isSecret(id) || length < kShortestRandomSecret)) return JEXKM_ERR_NULL_PARAMETER;
    // Before anything is made, as the encryption would refuse it only after the secret and the key pair.
    if (isSecret(id) && length > kLongestSecret) return JEXKM_ERR_CRYPTO;
    if (data) return setExtensionBlob(db.store(), label, id, {data, length});
    return setExtensionBlob(db.store(), label, id,
                            JEXKRYUtility::generateRandomData(length, {}, db.store().getAlgorithmFactory()));
  });
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_InsertSecretKey(JEXKM_DB_HANDLE handle, const char* label, const uint8_t* data, uint32_t length) {
  return exportEntry("JEXKM_InsertSecretKey", handle, [&] {
    return KMLYR_InsertExtensionBlob(handle, label, JEXASNOID::VALUE_JEX_EncryptedSymmetricKey, data, length);
  });
}

int JEXKM_InsertDSAParameters(JEXKM_DB_HANDLE handle, const char* label, const uint8_t* data,
                              uint32_t length) {
  return exportEntry("JEXKM_InsertDSAParameters", handle, [&] {
    return KMLYR_InsertExtensionBlob(handle, label, JEXASNOID::VALUE_JEX_DSAParms, data, length);
  });
}

int JEXKM_InsertDHParameters(JEXKM_DB_HANDLE handle, const char* label, const uint8_t* data,
                             uint32_t length) {
  return exportEntry("JEXKM_InsertDHParameters", handle, [&] {
    return KMLYR_InsertExtensionBlob(handle, label, JEXASNOID::VALUE_JEX_DiffieHellmanParms, data, length);
  });
}
