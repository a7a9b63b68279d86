#include "records/jexkmdat.h"

#include "base/memory.h"
#include "base/trace.h"
#include "jexkm/errors.h"

namespace jex {
namespace {

template <class Record>
void initRecord(Record** item) {
  if (item && *item) jex_memset(*item, 0, sizeof(Record));
}

void freeTexts(std::initializer_list<char*> texts) {
  for (char* text : texts) {
    if (text) JEXKM_Free(text);
  }
}

/// Releases a nested record or list, if there is one.
template <class Record>
void freeNested(Record* nested) {
  if (nested) RecordFree()(nested);
}

/// A loop, since a list may be longer than the stack is deep.
template <class List>
void freeList(List* node) {
  while (node) {
    if constexpr (std::is_same_v<List, JEXKM_LabelList>) {
      freeTexts({node->label});
    } else {
      RecordFree()(node->item);
    }
    JEXKM_Free(std::exchange(node, node->next));
  }
}

}  // namespace

void JEXKM_InitCertReqItem(JEXKM_CertReqItem** item) noexcept { initRecord(item); }
void JEXKM_InitCertReqInfoItem(JEXKM_CertReqInfoItem** item) noexcept { initRecord(item); }
void JEXKM_InitCertExtensions(JEXKM_CertExtensions** item) noexcept { initRecord(item); }
void JEXKM_InitCertExtItem(JEXKM_CertExtItem** item) noexcept { initRecord(item); }

void JEXKM_FreeCertExtensions(JEXKM_CertExtensions* item) noexcept {
  const JEXTraceScope scope("JEXKM_FreeCertExtensions");
  if (!item) return;
  SecureFree(item->der, item->derLen);
  freeNested(item->list);
  JEXKM_Free(item);
}

void JEXKM_FreeCertExtItem(JEXKM_CertExtItem* item) noexcept {
  const JEXTraceScope scope("JEXKM_FreeCertExtItem");
  if (!item) return;
  SecureFree(item->der, item->derLen);
  SecureFree(item->value, item->valueLen);
  freeTexts({item->oid, item->name});
  JEXKM_Free(item);
}

void JEXKM_FreeCertExtItemList(JEXKM_CertExtItemList* list) noexcept {
  const JEXTraceScope scope("JEXKM_FreeCertExtItemList");
  freeList(list);
}

}  // namespace jex

using namespace jex;

void JEXKM_InitDNItem(JEXKM_DNItem** item) { initRecord(item); }

void JEXKM_InitCertItem(JEXKM_CertItem** item) { initRecord(item); }

void JEXKM_InitKeyItem(JEXKM_KeyItem** item) {
  const JEXTraceScope scope("JEXKM_InitKeyItem");
  initRecord(item);
}

void JEXKM_InitReqKeyItem(JEXKM_ReqKeyItem** item) {
  const JEXTraceScope scope("JEXKM_InitReqKeyItem");
  initRecord(item);
}

void JEXKM_InitEPKIItem(JEXKM_EPKIItem** item) {
  const JEXTraceScope scope("JEXKM_InitEPKIItem");
  initRecord(item);
}

void JEXKM_InitPrivKeyInfoItem(JEXKM_PrivKeyInfoItem** item) {
  const JEXTraceScope scope("JEXKM_InitPrivKeyInfoItem");
  initRecord(item);
}

void JEXKM_FreeDNItem(JEXKM_DNItem* item) {
  const JEXTraceScope scope("JEXKM_FreeDNItem");
  if (!item) return;
  freeTexts({item->commonName, item->organizationalUnit, item->organization, item->locality,
             item->stateOrProvince, item->postalCode, item->country, item->emailAddress,
             item->domainComponent, item->reservedText, item->dnString});
  SecureFree(item->der, item->derLen);
  delete item;
}

void JEXKM_FreeCertItem(JEXKM_CertItem* item) {
  const JEXTraceScope scope("JEXKM_FreeCertItem");
  if (!item) return;
  SecureFree(item->der, item->derLen);
  freeNested(item->subject);
  freeNested(item->issuer);
  freeTexts({item->serialNumber});
  SecureFree(item->signature, item->signatureLen);
  SecureFree(item->signatureAlgorithmDer, item->signatureAlgorithmDerLen);
  freeTexts({item->signatureAlgorithmOid, item->signatureAlgorithmName});
  SecureFree(item->subjectPublicKeyInfoDer, item->subjectPublicKeyInfoDerLen);
  freeNested(item->extensions);
  JEXKM_InitCertItem(&item);
  JEXKM_Free(item);
}

void JEXKM_FreeKeyItem(JEXKM_KeyItem* item) {
  const JEXTraceScope scope("JEXKM_FreeKeyItem");
  if (!item) return;
  freeTexts({item->label});
  freeNested(item->epki);
  SecureFree(item->crlDer, item->crlDerLen);
  freeNested(item->certList);
  JEXKM_Free(item);
}

void JEXKM_FreeReqKeyItem(JEXKM_ReqKeyItem* item) {
  const JEXTraceScope scope("JEXKM_FreeReqKeyItem");
  if (!item) return;
  freeTexts({item->label});
  freeNested(item->epki);
  SecureFree(item->reservedData, item->reservedDataLen);
  freeNested(item->certReq);
  JEXKM_Free(item);
}

void JEXKM_FreeEPKIItem(JEXKM_EPKIItem* item) {
  const JEXTraceScope scope("JEXKM_FreeEPKIItem");
  if (!item) return;
  SecureFree(item->der, item->derLen);
  SecureFree(item->algorithmDer, item->algorithmDerLen);
  SecureFree(item->encryptedDataDer, item->encryptedDataDerLen);
  freeTexts({item->algorithmOid, item->algorithmName});
  JEXKM_InitEPKIItem(&item);
  JEXKM_Free(item);
}

void JEXKM_FreePrivKeyInfoItem(JEXKM_PrivKeyInfoItem* item) {
  const JEXTraceScope scope("JEXKM_FreePrivKeyInfoItem");
  if (!item) return;
  SecureFree(item->der, item->derLen);
  SecureFree(item->algorithmDer, item->algorithmDerLen);
  freeTexts({item->algorithmOid, item->algorithmName});
  SecureFree(item->privateKey, item->privateKeyLen);
  SecureFree(item->reservedData, item->reservedDataLen);
  JEXKM_InitPrivKeyInfoItem(&item);
  JEXKM_Free(item);
}

void JEXKM_FreeCertReqItem(JEXKM_CertReqItem* item) {
  const JEXTraceScope scope("JEXKM_FreeCertReqItem");
  if (!item) return;
  SecureFree(item->der, item->derLen);
  SecureFree(item->signature, item->signatureLen);
  SecureFree(item->signatureAlgorithmDer, item->signatureAlgorithmDerLen);
  freeTexts({item->signatureAlgorithmOid, item->signatureAlgorithmName});
  freeNested(item->info);
  JEXKM_InitCertReqItem(&item);
  JEXKM_Free(item);
}

void JEXKM_FreeCertReqInfoItem(JEXKM_CertReqInfoItem* item) {
  const JEXTraceScope scope("JEXKM_FreeCertReqInfoItem");
  if (!item) return;
  SecureFree(item->der, item->derLen);
  freeNested(item->subject);
  SecureFree(item->subjectPublicKeyInfoDer, item->subjectPublicKeyInfoDerLen);
  SecureFree(item->attributesDer, item->attributesDerLen);
  JEXKM_InitCertReqInfoItem(&item);
  JEXKM_Free(item);
}

void JEXKM_FreeCertItemList(JEXKM_CertItemList* list) {
  const JEXTraceScope scope("JEXKM_FreeCertItemList");
  freeList(list);
}

void JEXKM_FreeKeyItemList(JEXKM_KeyItemList* list) {
  const JEXTraceScope scope("JEXKM_FreeKeyItemList");
  freeList(list);
}

void JEXKM_FreeReqKeyItemList(JEXKM_ReqKeyItemList* list) {
  const JEXTraceScope scope("JEXKM_FreeReqKeyItemList");
  freeList(list);
}

void JEXKM_FreeLabelList(JEXKM_LabelList* list) {
  const JEXTraceScope scope("JEXKM_FreeLabelList");
  freeList(list);
}

int JEXKM_FreeItemAttributes(JEXKM_ItemAttribute* attributes, uint32_t count) {
  for (JEXKM_ItemAttribute& attribute : std::span(attributes, attributes ? count : 0)) {
    if (attribute.data) jex_memset(attribute.data, 0, attribute.length);  // It may be a private key.
    jex_free(std::exchange(attribute.data, nullptr));
  }
  jex_free(attributes);
  return JEXKM_OK;
}
