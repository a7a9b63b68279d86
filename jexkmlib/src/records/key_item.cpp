#include "records/key_item.h"

#include "asn1/pkcs8.h"
#include "base/scope_exit.h"
#include "base/trace.h"
#include "jexlyr/crypto/utility.h"
#include "records/asn_text.h"
#include "records/cert_item.h"
#include "runtime/debug_log.h"

namespace jex {
namespace {

RecordPtr<JEXKM_KeyItem> labelledRecord(const JEXStoreItem& item) {
  auto record = newRecord<JEXKM_KeyItem>();
  record->label = copyText(item.getLabelAsString()).release();
  return record;
}

RecordPtr<JEXKM_KeyItem> recordWithCertificate(const JEXStoreItem& item) {
  JEXASNx509Certificate certificate;
  item.getCertificate(certificate);

  auto record = labelledRecord(item);
  record->hasCertificate = 1;
  record->isTrusted = item.isTrusted();
  record->isDefault = item.isDefault();
  record->certList = newRecord<JEXKM_CertItemList>().release();
  record->certList->item = KMLYR_GetCertItemFromAsnCert(certificate).release();
  record->keySize = record->certList->item->keySize;
  return record;
}

}  // namespace

RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItemFromCertItem(const JEXCertItem& item) {
  const JEXTraceScope scope("KMLYR_GetKeyItemFromCertItem()");
  return recordWithCertificate(item);
}

RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItemFromKeyCertItem(const JEXKeyCertItem& item) {
  const JEXTraceScope scope("KMLYR_GetKeyItemFromKeyCertItem()");
  auto record = recordWithCertificate(item);
  record->hasPrivateKey = 1;
  record->epki = encryptedKeyRecordOf(item).release();
  return record;
}

RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItemFromKeyItem(const JEXKeyItem& item) {
  const JEXTraceScope scope("KMLYR_GetKeyItemFromKeyItem()");
  auto record = labelledRecord(item);
  record->hasPrivateKey = 1;
  record->keySize = JEXKRYUtility::getKeySizeInBits(item.getPrivateKey());
  record->epki = encryptedKeyRecordOf(item).release();
  return record;
}

RecordPtr<JEXKM_KeyItem> KMLYR_GetKeyItem(const JEXCrlItem& item) {
  const JEXTraceScope scope("KMLYR_GetKeyItem()");
  auto record = labelledRecord(item);
  record->isCrl = 1;

  ScopeExit failed([] { debugLog("KMLYR_GetKeyItem bad alloc"); });
  handOutBytes(item.encoding(), &record->crlDer, &record->crlDerLen);
  failed.dismiss();
  return record;
}

RecordPtr<JEXKM_EPKIItem> KMLYR_GetEPKIItemFromAsnEPKI(const JEXASNEncryptedPrivateKeyInfo& encrypted) {
  const JEXTraceScope scope("KMLYR_GetEPKIItemFromAsnEPKI()");
  const JEXASNAlgorithmID& algorithm = encrypted.encryptionAlgorithm;
  auto record = newRecord<JEXKM_EPKIItem>();
  handOutEncoding(encrypted, &record->der, &record->derLen);
  handOutEncoding(algorithm, &record->algorithmDer, &record->algorithmDerLen);
  record->algorithmOid = KMLYR_GetOIDString(algorithm.algorithm).release();
  record->algorithmName = KMLYR_GetOIDNameString(algorithm.algorithm).release();
  handOutEncoding(encrypted.encryptedData, &record->encryptedDataDer, &record->encryptedDataDerLen);
  return record;
}

RecordPtr<JEXKM_EPKIItem> encryptedKeyRecordOf(const JEXStoreItem& item) {
  try {
    JEXASNEncryptedPrivateKeyInfo encrypted;
    item.getEncKeyInfo(encrypted);
    return KMLYR_GetEPKIItemFromAsnEPKI(encrypted);
  } catch (const JEXException&) {
    return nullptr;
  }
}

}  // namespace jex
