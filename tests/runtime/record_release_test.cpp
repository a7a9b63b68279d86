/*
 * Builds records with their pointers filled, hands them to the library's release functions, and
 * uses WatchedAllocator to see that no block stays behind and no secret is released unwiped. The
 * fill helpers and the full... functions compose nested records from smaller ones, passing
 * ownership from smart pointers to raw fields by release(). The other tests cover the Init
 * functions, which must overwrite without releasing, and ListBuilder when memory runs out. An
 * allocator has to exist before the first block it is to count.
 */
#include <cstring>

#include "records/jexkmdat.h"
#include "support/library.h"
#include "watched_allocator.h"

namespace jex::test {
namespace {

// The bytes carry the allocator's secret pattern, so a block given back without wiping can be told
// from a wiped one.
void fill(uint8_t*& data, uint32_t& length) {
  handOutBytes(std::vector(WatchedAllocator::kSecretLength, WatchedAllocator::kSecret), &data, &length);
}

// Each field gets a copy of its own, since the record's release function frees them one by one.
void fill(std::initializer_list<char**> texts) {
  for (char** text : texts) *text = copyText("text").release();
}

/// Three nodes, of which the middle one has no payload.
template <class List, class Make>
List* listOf(Make make) {
  ListBuilder<List> list;
  list.append(make());
  // A value-initialised smart pointer is null, so the middle node exists but holds nothing.
  // Releasing the list must pass over it and still reach the third node.
  list.append(decltype(make())());
  list.append(make());
  return list.release();
}

// Returns a raw pointer because the result goes straight into a field of the record that will own
// it.
JEXKM_DNItem* fullName() {
  auto name = newRecord<JEXKM_DNItem>();
  fill({&name->commonName, &name->organizationalUnit, &name->organization, &name->locality,
        &name->stateOrProvince, &name->postalCode, &name->country, &name->emailAddress,
        &name->domainComponent, &name->reservedText, &name->dnString});
  fill(name->der, name->derLen);
  return name.release();
}

RecordPtr<JEXKM_CertExtItem> fullExtension() {
  auto item = newRecord<JEXKM_CertExtItem>();
  fill(item->der, item->derLen);
  fill(item->value, item->valueLen);
  fill({&item->oid, &item->name});
  return item;
}

/// What certificates and requests share.
template <class Record>
RecordPtr<Record> fullSigned() {
  auto item = newRecord<Record>();
  fill(item->der, item->derLen);
  fill(item->signature, item->signatureLen);
  fill(item->signatureAlgorithmDer, item->signatureAlgorithmDerLen);
  fill({&item->signatureAlgorithmOid, &item->signatureAlgorithmName});
  return item;
}

/// What encrypted and clear keys share.
template <class Record>
RecordPtr<Record> fullPkcs8() {
  auto item = newRecord<Record>();
  fill(item->der, item->derLen);
  fill(item->algorithmDer, item->algorithmDerLen);
  fill({&item->algorithmOid, &item->algorithmName});
  return item;
}

RecordPtr<JEXKM_CertItem> fullCertificate() {
  auto item = fullSigned<JEXKM_CertItem>();
  fill({&item->serialNumber});
  fill(item->subjectPublicKeyInfoDer, item->subjectPublicKeyInfoDerLen);
  // Issuer and subject are separate objects; sharing one would release it twice.
  item->issuer = fullName();
  item->subject = fullName();
  item->extensions = newRecord<JEXKM_CertExtensions>().release();
  fill(item->extensions->der, item->extensions->derLen);
  item->extensions->list = listOf<JEXKM_CertExtItemList>(fullExtension);
  return item;
}

JEXKM_EPKIItem* fullEncryptedKey() {
  auto item = fullPkcs8<JEXKM_EPKIItem>();
  fill(item->encryptedDataDer, item->encryptedDataDerLen);
  return item.release();
}

RecordPtr<JEXKM_KeyItem> fullKeyItem() {
  auto item = newRecord<JEXKM_KeyItem>();
  fill({&item->label});
  fill(item->crlDer, item->crlDerLen);
  item->epki = fullEncryptedKey();
  item->certList = listOf<JEXKM_CertItemList>(fullCertificate);
  return item;
}

RecordPtr<JEXKM_ReqKeyItem> fullRequest() {
  auto item = newRecord<JEXKM_ReqKeyItem>();
  fill({&item->label});
  fill(item->reservedData, item->reservedDataLen);
  item->epki = fullEncryptedKey();
  item->certReq = fullSigned<JEXKM_CertReqItem>().release();
  auto* info = item->certReq->info = newRecord<JEXKM_CertReqInfoItem>().release();
  fill(info->der, info->derLen);
  fill(info->subjectPublicKeyInfoDer, info->subjectPublicKeyInfoDerLen);
  fill(info->attributesDer, info->attributesDerLen);
  info->subject = fullName();
  return item;
}

TEST(Records, AreWipedAndReleasedToTheLastBlock) {
  WatchedAllocator allocator;
  auto key = fullPkcs8<JEXKM_PrivKeyInfoItem>();
  fill(key->privateKey, key->privateKeyLen);
  fill(key->reservedData, key->reservedDataLen);
  // The element at index 1 gets no data, so the release has to cope with a gap between two filled
  // attributes.
  auto attributes = newCallerArray<JEXKM_ItemAttribute>(3);
  fill(attributes[0].data, attributes[0].length);
  fill(attributes[2].data, attributes[2].length);
  // Proves that the allocator sees these allocations; otherwise the check for an empty set below
  // would hold without testing anything.
  ASSERT_FALSE(allocator.live.empty());

  JEXKM_FreePrivKeyInfoItem(key.release());
  EXPECT_OK(JEXKM_FreeItemAttributes(attributes.release(), 3));
  // A null array is accepted even with a count of 3.
  EXPECT_OK(JEXKM_FreeItemAttributes(nullptr, 3));
  // These lists reach the nested records too: names, extensions, certificates, encrypted keys and
  // requests.
  JEXKM_FreeKeyItemList(listOf<JEXKM_KeyItemList>(fullKeyItem));
  JEXKM_FreeReqKeyItemList(listOf<JEXKM_ReqKeyItemList>(fullRequest));
  JEXKM_FreeLabelList(listOf<JEXKM_LabelList>([] { return copyText("label"); }));

  EXPECT_THAT(allocator.live, testing::IsEmpty());
  EXPECT_EQ(allocator.secretsReleased, 0);
}

// The Init functions take the address of a pointer to a record that the caller has already
// provided, here one on the stack.
template <class Record>
void expectZeroedBy(void (*init)(Record**)) {
  Record record;
  std::memset(&record, 0xFF, sizeof record);  // Releasing any of these pointers would crash.
  Record* pointer = &record;
  init(&pointer);
  // Compares the whole object, padding included, with a zeroed buffer of the same size.
  EXPECT_EQ(JEXBuffer(bytesOrEmpty(&record, sizeof record)), JEXBuffer(sizeof record));

  // A null record and a null address are both tolerated, and no record is allocated in place of
  // the missing one.
  pointer = nullptr;
  init(&pointer);
  init(nullptr);
  EXPECT_EQ(pointer, nullptr);
}

TEST(Records, AreZeroedByInitWithoutBeingReleased) {
  expectZeroedBy(JEXKM_InitDNItem);
  expectZeroedBy(JEXKM_InitCertItem);
  expectZeroedBy(JEXKM_InitKeyItem);
  expectZeroedBy(JEXKM_InitReqKeyItem);
  expectZeroedBy(JEXKM_InitEPKIItem);
  expectZeroedBy(JEXKM_InitPrivKeyInfoItem);
}

TEST(ListBuilder, KeepsTheOrderAndLeaksNothingWhenMemoryRunsOut) {
  WatchedAllocator allocator;
  {
    ListBuilder<JEXKM_LabelList> builder;
    builder.append(copyText("first"));
    builder.append(copyText("second"));
    // Copied before memory runs out, so the exception comes from append and not from making the
    // text.
    CallerText third = copyText("third");
    allocator.exhausted = true;
    EXPECT_THROW(builder.append(std::move(third)), std::bad_alloc);

    // The failed append must leave the first two nodes intact. The list is released at the end of
    // this block, before the allocator is checked, and so is the third text.
    const auto list = builder.take();
    EXPECT_STREQ(list->label, "first");
    EXPECT_STREQ(list->next->label, "second");
    EXPECT_EQ(list->next->next, nullptr);
  }
  EXPECT_THAT(allocator.live, testing::IsEmpty());
}

}  // namespace
}  // namespace jex::test
