#include "records/request_item.h"

#include "asn1/records.h"
#include "base/trace.h"
#include "jexlyr/crypto/utility.h"
#include "records/asn_text.h"
#include "records/key_item.h"
#include "records/name_item.h"
#include "runtime/label_text.h"

namespace jex {
namespace {

RecordPtr<JEXKM_ReqKeyItem> recordWithRequest(CallerText label, const JEXASNCertificationRequest& request) {
  auto record = newRecord<JEXKM_ReqKeyItem>();
  record->label = label.release();
  record->certReq = KMLYR_GetCertReqItemFromAsnCertReq(request).release();
  record->keySize = record->certReq->info->keySize;
  return record;
}

}  // namespace

RecordPtr<JEXKM_CertReqItem> KMLYR_GetCertReqItemFromAsnCertReq(const JEXASNCertificationRequest& request) {
  const JEXTraceScope scope("KMLYR_GetCertReqItemFromAsnCertReq()");
  const JEXASNAlgorithmID& algorithm = request.signatureAlgorithm;
  auto record = newRecord<JEXKM_CertReqItem>();
  handOutEncoding(request, &record->der, &record->derLen);
  record->info = KMLYR_GetCertReqInfoItemFromAsnCertReqInfo(request.certificationRequestInfo).release();
  handOutEncoding(algorithm, &record->signatureAlgorithmDer, &record->signatureAlgorithmDerLen);
  record->signatureAlgorithmOid = KMLYR_GetOIDString(algorithm.algorithm).release();
  record->signatureAlgorithmName = KMLYR_GetOIDNameString(algorithm.algorithm).release();
  handOutBytes(request.signature.get_whole_bytes(), &record->signature, &record->signatureLen);
  return record;
}

RecordPtr<JEXKM_CertReqInfoItem> KMLYR_GetCertReqInfoItemFromAsnCertReqInfo(
    const JEXASNCertificationRequestInfo& info) {
  const JEXTraceScope scope("KMLYR_GetCertReqInfoItemFromAsnCertReqInfo()");
  auto record = newRecord<JEXKM_CertReqInfoItem>();
  handOutEncoding(info, &record->der, &record->derLen);
  record->subject = KMLYR_GetDNFromAsnName(info.subject).release();
  handOutEncoding(info.subjectPKInfo, &record->subjectPublicKeyInfoDer, &record->subjectPublicKeyInfoDerLen);
  record->keySize = JEXKRYUtility::getKeySizeInBits(info.subjectPKInfo);
  handOutEncoding(info.attributes, &record->attributesDer, &record->attributesDerLen);
  return record;
}

RecordPtr<JEXKM_ReqKeyItem> KMLYR_GetReqKeyItemFromKeyCertReqItem(const JEXKeyCertReqItem& item) {
  const JEXTraceScope scope("KMLYR_GetReqKeyItemFromKeyCertReqItem()");
  JEXASNCertificationRequest request;
  item.getCertificationRequest(request);

  auto record = recordWithRequest(copyText(item.getLabelAsString()), request);
  record->epki = encryptedKeyRecordOf(item).release();
  return record;
}

RecordPtr<JEXKM_ReqKeyItem> KMLYR_GetReqKeyItemFromKeyPairRec(const JEXASNKeyPairRecord& record) {
  const JEXTraceScope scope("KMLYR_GetReqKeyItemFromKeyPairRec()");
  const JEXASNKeyPair& pair = record.getKeyPair();
  auto item =
      recordWithRequest(KMLYR_GetStringFromJEXASNLabelString(record.label), pair.certificationRequest);
  item->recordId = record.recordId.get_value();
  item->epki = KMLYR_GetEPKIItemFromAsnEPKI(pair.encryptedPrivateKeyInfo).release();
  return item;
}

}  // namespace jex
