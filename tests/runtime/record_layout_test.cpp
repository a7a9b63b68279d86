// Callers are compiled against these layouts, so no field may move. The offsets are those of 64-bit
// platforms.

#include <cstddef>

#include "jexkm.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

// Record is the alias that EXPECT_LAYOUT declares around the use. The tuple decays the field's
// name to const char* and holds both numbers as size_t, so all entries have one type, as the
// braced list in the loop requires.
#define AT(field, offset) std::tuple(#field, offsetof(Record, field), size_t{offset})
// Checks the total size too, because padding or a field added at the end would move no offset. A
// mismatch is reported as Type.field.
#define EXPECT_LAYOUT(Type, size, ...)                                                                      \
  do {                                                                                                      \
    using Record = Type;                                                                                    \
    EXPECT_EQ(sizeof(Record), size_t{size}) << #Type;                                                       \
    for (const auto& [name, is, shouldBe] : {__VA_ARGS__}) EXPECT_EQ(is, shouldBe) << #Type << "." << name; \
  } while (false)

TEST(Records, KeepTheirLayout) {
  // Eleven text pointers fill bytes 0 to 87 and der follows at 88. The 32-bit derLen ends at 100,
  // and alignment to 8 rounds the size up to 104.
  EXPECT_LAYOUT(JEXKM_DNItem, 104, AT(commonName, 0), AT(organizationalUnit, 8), AT(organization, 16),
                AT(locality, 24), AT(stateOrProvince, 32), AT(postalCode, 40), AT(country, 48),
                AT(emailAddress, 56), AT(domainComponent, 64), AT(reservedText, 72), AT(dnString, 80),
                AT(der, 88), AT(derLen, 96));
  // The flags from 112 on lie four bytes apart, and the pointer after them starts at the next
  // multiple of 8, which is 128 and not 124.
  EXPECT_LAYOUT(JEXKM_CertItem, 152, AT(der, 0), AT(derLen, 8), AT(version, 12), AT(keySize, 16),
                AT(serialNumber, 24), AT(issuer, 32), AT(subject, 40), AT(notBefore, 48), AT(notAfter, 56),
                AT(signature, 64), AT(signatureLen, 72), AT(signatureAlgorithmDer, 80),
                AT(signatureAlgorithmDerLen, 88), AT(signatureAlgorithmOid, 96),
                AT(signatureAlgorithmName, 104), AT(hasIssuerUniqueId, 112), AT(hasSubjectUniqueId, 116),
                AT(hasExtensions, 120), AT(subjectPublicKeyInfoDer, 128), AT(subjectPublicKeyInfoDerLen, 136),
                AT(extensions, 144));
  // The two arrays take 20 bytes each, 16 to 36 and 36 to 56, so list follows without padding.
  EXPECT_LAYOUT(JEXKM_CertExtensions, 64, AT(der, 0), AT(derLen, 8), AT(count, 12), AT(present, 16),
                AT(critical, 36), AT(list, 56));
  EXPECT_LAYOUT(JEXKM_CertExtItem, 56, AT(der, 0), AT(derLen, 8), AT(value, 16), AT(valueLen, 24),
                AT(oid, 32), AT(name, 40), AT(critical, 48));
  // Five fields four bytes apart, from keySize at 20 to isDefault at 36, end exactly where the
  // pointer epki begins.
  EXPECT_LAYOUT(JEXKM_KeyItem, 72, AT(reserved, 0), AT(label, 8), AT(keySize, 16), AT(hasPrivateKey, 20),
                AT(hasCertificate, 24), AT(isCrl, 28), AT(isTrusted, 32), AT(isDefault, 36), AT(epki, 40),
                AT(crlDer, 48), AT(crlDerLen, 56), AT(certList, 64));
  EXPECT_LAYOUT(JEXKM_ReqKeyItem, 56, AT(recordId, 0), AT(label, 8), AT(keySize, 16), AT(reserved, 20),
                AT(certReq, 24), AT(epki, 32), AT(reservedData, 40), AT(reservedDataLen, 48));
  EXPECT_LAYOUT(JEXKM_EPKIItem, 64, AT(der, 0), AT(derLen, 8), AT(algorithmDer, 16), AT(algorithmDerLen, 24),
                AT(encryptedDataDer, 32), AT(encryptedDataDerLen, 40), AT(algorithmOid, 48),
                AT(algorithmName, 56));
  // Here kind uses the four bytes after derLen that are padding in JEXKM_EPKIItem, and version has
  // eight bytes to itself.
  EXPECT_LAYOUT(JEXKM_PrivKeyInfoItem, 104, AT(der, 0), AT(derLen, 8), AT(kind, 12), AT(version, 16),
                AT(keySize, 24), AT(algorithmDer, 32), AT(algorithmDerLen, 40), AT(algorithmOid, 48),
                AT(algorithmName, 56), AT(privateKey, 64), AT(privateKeyLen, 72), AT(reservedData, 80),
                AT(reservedDataLen, 88), AT(reserved, 96));
  EXPECT_LAYOUT(JEXKM_CertReqItem, 72, AT(der, 0), AT(derLen, 8), AT(signature, 16), AT(signatureLen, 24),
                AT(signatureAlgorithmDer, 32), AT(signatureAlgorithmDerLen, 40),
                AT(signatureAlgorithmOid, 48), AT(signatureAlgorithmName, 56), AT(info, 64));
  // Unlike in JEXKM_CertReqItem, the four bytes after derLen are in use, by keySize.
  EXPECT_LAYOUT(JEXKM_CertReqInfoItem, 56, AT(der, 0), AT(derLen, 8), AT(keySize, 12), AT(subject, 16),
                AT(subjectPublicKeyInfoDer, 24), AT(subjectPublicKeyInfoDerLen, 32), AT(attributesDer, 40),
                AT(attributesDerLen, 48));
  // The list nodes are a payload pointer followed by the link, 16 bytes in all.
  EXPECT_LAYOUT(JEXKM_CertItemList, 16, AT(item, 0), AT(next, 8));
  EXPECT_LAYOUT(JEXKM_KeyItemList, 16, AT(item, 0), AT(next, 8));
  EXPECT_LAYOUT(JEXKM_ReqKeyItemList, 16, AT(item, 0), AT(next, 8));
  EXPECT_LAYOUT(JEXKM_CertExtItemList, 16, AT(item, 0), AT(next, 8));
  EXPECT_LAYOUT(JEXKM_LabelList, 16, AT(label, 0), AT(next, 8));
  // Padding follows both id and length: data needs an offset divisible by 8, and the size rounds
  // up to 24.
  EXPECT_LAYOUT(JEXKM_ItemAttribute, 24, AT(id, 0), AT(data, 8), AT(length, 16));
  EXPECT_LAYOUT(JEXKM_CryptoInfo, 2, AT(fipsMode, 0), AT(provider, 1));
  // Offsets cannot tell a signed field from an unsigned one of the same width, so the type is
  // checked by itself.
  static_assert(std::is_same_v<decltype(JEXKM_PrivKeyInfoItem::version), int64_t>);
}

}  // namespace
}  // namespace jex::test
