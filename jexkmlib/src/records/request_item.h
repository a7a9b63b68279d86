// Certification requests as records. The builders throw.
#pragma once

#include "jexlyr/store/item.h"
#include "records/jexkmdat.h"

namespace jex {

struct JEXASNKeyPairRecord;

RecordPtr<JEXKM_CertReqItem> KMLYR_GetCertReqItemFromAsnCertReq(const JEXASNCertificationRequest& request);
RecordPtr<JEXKM_CertReqInfoItem> KMLYR_GetCertReqInfoItemFromAsnCertReqInfo(
    const JEXASNCertificationRequestInfo& info);

/// `epki` is null where the store cannot give the key in encrypted form.
RecordPtr<JEXKM_ReqKeyItem> KMLYR_GetReqKeyItemFromKeyCertReqItem(const JEXKeyCertReqItem& item);
RecordPtr<JEXKM_ReqKeyItem> KMLYR_GetReqKeyItemFromKeyPairRec(const JEXASNKeyPairRecord& record);

}  // namespace jex
