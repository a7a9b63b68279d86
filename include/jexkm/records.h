/*
 * The records and lists that the library hands out and takes in.
 *
 * A byte string is a pointer `x` with its length `xLen`. Every byte string, text, nested record and list node
 * is a block of its own, which the outer record owns. An object identifier is given in dotted form, and its
 * name is the dotted form again where it has no other.
 */
#ifndef JEXKM_RECORDS_H
#define JEXKM_RECORDS_H

#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/**
 * A distinguished name. A text is NULL where the name has no such attribute.
 *
 * In a record that names something new, a text of nothing but spaces counts as NULL, and `der` is not read.
 * If there is a `dnString`, it alone counts: blanks around its values belong to them, and all OU attributes,
 * like all DC attributes, move to the place of the first. Otherwise the first nine texts count, of at most
 * 923 bytes together (JEXKM_ERR_NUMBER_SIZE). Each is one attribute, taken as it stands, except that the
 * escapes of a UTF-8 character beyond ASCII ("\C3\A9") are decoded. `organizationalUnit` and
 * `domainComponent` are lists between commas, in which "\," is a comma and "\\" a backslash. A name without
 * any attribute, or with an unknown keyword, gives JEXKM_ERR_INVALID_DN_INPUT.
 */
typedef struct JEXKM_DNItem {
  char* commonName;
  char* organizationalUnit;
  char* organization;
  char* locality;
  char* stateOrProvince;
  char* postalCode;
  char* country;
  char* emailAddress;
  char* domainComponent;
  char* reservedText;
  char* dnString; /**< The whole name as RFC 2253 text. */
  uint8_t* der;
  uint32_t derLen;
} JEXKM_DNItem;

/** One extension of a certificate. */
typedef struct JEXKM_CertExtItem {
  uint8_t* der;
  uint32_t derLen;
  uint8_t* value; /**< The octets of extnValue. */
  uint32_t valueLen;
  char* oid;
  char* name;
  uint8_t critical; /**< 1 or 0. */
} JEXKM_CertExtItem;

typedef struct JEXKM_CertExtItemList {
  JEXKM_CertExtItem* item;
  struct JEXKM_CertExtItemList* next;
} JEXKM_CertExtItemList;

/** The slots of JEXKM_CertExtensions.present and .critical. The others are reserved and 0. */
enum {
  JEXKM_EXT_AUTHORITY_KEY_IDENTIFIER = 0,
  JEXKM_EXT_BASIC_CONSTRAINTS = 1,
  JEXKM_EXT_CERTIFICATE_POLICIES = 2,
  JEXKM_EXT_CRL_NUMBER = 3,
  JEXKM_EXT_ISSUER_ALT_NAME = 4,
  JEXKM_EXT_KEY_USAGE = 5,
  JEXKM_EXT_PRIVATE_KEY_USAGE_PERIOD = 6,
  JEXKM_EXT_SUBJECT_ALT_NAME = 7,
  JEXKM_EXT_SLOT_COUNT = 20
};

/** The extensions of a certificate. */
typedef struct JEXKM_CertExtensions {
  uint8_t* der;
  uint32_t derLen;
  uint32_t count;
  uint8_t present[JEXKM_EXT_SLOT_COUNT];  /**< 1 where the certificate has the slot's extension. */
  uint8_t critical[JEXKM_EXT_SLOT_COUNT]; /**< 1 where that extension is critical. */
  JEXKM_CertExtItemList* list;            /**< Every extension, in the certificate's order. */
} JEXKM_CertExtensions;

/** A certificate. */
typedef struct JEXKM_CertItem {
  uint8_t* der;
  uint32_t derLen;
  uint32_t version;   /**< 1 to 3. */
  uint32_t keySize;   /**< In bits. */
  char* serialNumber; /**< Hexadecimal; NULL when it is empty. */
  JEXKM_DNItem* issuer;
  JEXKM_DNItem* subject;
  int64_t notBefore; /**< Seconds since the epoch. */
  int64_t notAfter;  /**< Seconds since the epoch. */
  uint8_t* signature;
  uint32_t signatureLen;
  uint8_t* signatureAlgorithmDer;
  uint32_t signatureAlgorithmDerLen;
  char* signatureAlgorithmOid;
  char* signatureAlgorithmName;
  uint32_t hasIssuerUniqueId;
  uint32_t hasSubjectUniqueId;
  uint32_t hasExtensions;
  uint8_t* subjectPublicKeyInfoDer;
  uint32_t subjectPublicKeyInfoDerLen;
  JEXKM_CertExtensions* extensions; /**< NULL when there are none. */
} JEXKM_CertItem;

typedef struct JEXKM_CertItemList {
  JEXKM_CertItem* item;
  struct JEXKM_CertItemList* next;
} JEXKM_CertItemList;

/** An encrypted private key: a PKCS#8 EncryptedPrivateKeyInfo. */
typedef struct JEXKM_EPKIItem {
  uint8_t* der;
  uint32_t derLen;
  uint8_t* algorithmDer; /**< The encryption algorithm's identifier. */
  uint32_t algorithmDerLen;
  uint8_t* encryptedDataDer;
  uint32_t encryptedDataDerLen;
  char* algorithmOid;
  char* algorithmName;
} JEXKM_EPKIItem;

/** The only value of JEXKM_PrivKeyInfoItem.kind. */
enum { JEXKM_PRIV_KEY_INFO_PKCS8 = 1 };

/** A private key in the clear: a PKCS#8 PrivateKeyInfo. */
typedef struct JEXKM_PrivKeyInfoItem {
  uint8_t* der;
  uint32_t derLen;
  int32_t kind;
  int64_t version;
  uint64_t keySize;      /**< In bits. */
  uint8_t* algorithmDer; /**< The key algorithm's identifier. */
  uint32_t algorithmDerLen;
  char* algorithmOid;
  char* algorithmName;
  uint8_t* privateKey; /**< The octets of privateKey. */
  uint32_t privateKeyLen;
  uint8_t* reservedData;
  uint32_t reservedDataLen;
  uint64_t reserved;
} JEXKM_PrivKeyInfoItem;

/** An item of a key database: a certificate, a key with its certificate, a key, or a CRL. Flags are 1 or 0.
 */
typedef struct JEXKM_KeyItem {
  uint64_t reserved;
  char* label;
  uint32_t keySize; /**< In bits. */
  uint32_t hasPrivateKey;
  uint32_t hasCertificate;
  uint32_t isCrl;
  uint32_t isTrusted;
  uint32_t isDefault;
  JEXKM_EPKIItem* epki; /**< NULL without a private key, and for one on a token. */
  uint8_t* crlDer;
  uint32_t crlDerLen;
  JEXKM_CertItemList* certList; /**< One node with the item's certificate, or NULL. */
} JEXKM_KeyItem;

typedef struct JEXKM_KeyItemList {
  JEXKM_KeyItem* item;
  struct JEXKM_KeyItemList* next;
} JEXKM_KeyItemList;

/** The signed part of a certificate request. */
typedef struct JEXKM_CertReqInfoItem {
  uint8_t* der;
  uint32_t derLen;
  uint32_t keySize; /**< In bits. */
  JEXKM_DNItem* subject;
  uint8_t* subjectPublicKeyInfoDer;
  uint32_t subjectPublicKeyInfoDerLen;
  uint8_t* attributesDer;
  uint32_t attributesDerLen;
} JEXKM_CertReqInfoItem;

/** A PKCS#10 certificate request. */
typedef struct JEXKM_CertReqItem {
  uint8_t* der;
  uint32_t derLen;
  uint8_t* signature;
  uint32_t signatureLen;
  uint8_t* signatureAlgorithmDer;
  uint32_t signatureAlgorithmDerLen;
  char* signatureAlgorithmOid;
  char* signatureAlgorithmName;
  JEXKM_CertReqInfoItem* info;
} JEXKM_CertReqItem;

/** A pending certificate request with its key. */
typedef struct JEXKM_ReqKeyItem {
  int64_t recordId; /**< Its number in a LYR request database; 0 in any other store. */
  char* label;
  uint32_t keySize; /**< In bits. */
  uint32_t reserved;
  JEXKM_CertReqItem* certReq;
  JEXKM_EPKIItem* epki;
  uint8_t* reservedData;
  uint32_t reservedDataLen;
} JEXKM_ReqKeyItem;

typedef struct JEXKM_ReqKeyItemList {
  JEXKM_ReqKeyItem* item;
  struct JEXKM_ReqKeyItemList* next;
} JEXKM_ReqKeyItemList;

typedef struct JEXKM_LabelList {
  char* label;
  struct JEXKM_LabelList* next;
} JEXKM_LabelList;

/** One element of a certificate or key, in the arrays that the attribute-extraction functions hand out. */
typedef struct JEXKM_ItemAttribute {
  int32_t id;
  uint8_t* data;
  uint32_t length;
} JEXKM_ItemAttribute;

/**
 * @name Initialising a record
 * Each sets every field of `**item` to zero, and neither allocates nor releases anything. If `item` or
 * `*item` is NULL, nothing happens.
 * @{
 */
void JEXKM_InitDNItem(JEXKM_DNItem** item);
void JEXKM_InitCertItem(JEXKM_CertItem** item);
void JEXKM_InitKeyItem(JEXKM_KeyItem** item);
void JEXKM_InitReqKeyItem(JEXKM_ReqKeyItem** item);
void JEXKM_InitEPKIItem(JEXKM_EPKIItem** item);
void JEXKM_InitPrivKeyInfoItem(JEXKM_PrivKeyInfoItem** item);
/** @} */

/**
 * @name Releasing a record or a list
 * Each releases its argument and all that it owns. Byte strings are wiped first; one of length 0 is left
 * alone. NULL is ignored, as an argument and as a field.
 * @{
 */
void JEXKM_FreeDNItem(JEXKM_DNItem* item);
void JEXKM_FreeCertItem(JEXKM_CertItem* item);
void JEXKM_FreeCertItemList(JEXKM_CertItemList* list);
void JEXKM_FreeKeyItem(JEXKM_KeyItem* item);
void JEXKM_FreeKeyItemList(JEXKM_KeyItemList* list);
void JEXKM_FreeReqKeyItem(JEXKM_ReqKeyItem* item);
void JEXKM_FreeReqKeyItemList(JEXKM_ReqKeyItemList* list);
void JEXKM_FreeEPKIItem(JEXKM_EPKIItem* item);
void JEXKM_FreePrivKeyInfoItem(JEXKM_PrivKeyInfoItem* item);
void JEXKM_FreeCertReqItem(JEXKM_CertReqItem* item);
void JEXKM_FreeCertReqInfoItem(JEXKM_CertReqInfoItem* item);
void JEXKM_FreeLabelList(JEXKM_LabelList* list);
/** @} */

/**
 * Wipes and releases the data of `count` elements, then the array. NULL is ignored.
 *
 * @return JEXKM_OK.
 */
int JEXKM_FreeItemAttributes(JEXKM_ItemAttribute* attributes, uint32_t count);

JEXKM_END_DECLS

#endif
