/*
 * The items of an open database: certificates, certificates with their keys, pending requests, bare keys and
 * CRLs.
 *
 * Each item has a label, which is compared byte for byte. Certificates and requests share one space of
 * labels. Every function with a handle can answer JEXKM_ERR_INVALID_DB_HANDLE and JEXKM_ERR_NULL_PARAMETER. A
 * change that succeeds is on disk, and one that fails, or is killed, leaves the database as it was; a
 * read-only database refuses it with JEXKM_ERR_DATABASE.
 */
#ifndef JEXKM_ITEMS_H
#define JEXKM_ITEMS_H

#include "jexkm/records.h"
#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/* Finding items */

/**
 * Lists the labels of the certificates, then of those with keys, the bare keys and the CRLs; each kind oldest
 * first.
 *
 * @param[out] list  NULL when there are none or on failure; release with JEXKM_FreeLabelList().
 */
int JEXKM_GetKeyDbLabelList(JEXKM_DB_HANDLE handle, JEXKM_LabelList** list);

/**
 * Lists the labels of the pending requests, oldest first.
 *
 * @param[out] list  NULL when there are none or on failure; release with JEXKM_FreeLabelList().
 */
int JEXKM_GetReqKeyDbLabelList(JEXKM_DB_HANDLE handle, JEXKM_LabelList** list);

/**
 * Gets a certificate, a bare key or a CRL. A private key comes as PKCS#8 under the database's password;
 * `epki` is NULL for one that cannot leave its token.
 *
 * @param[out] keyItem  NULL on failure; release with JEXKM_FreeKeyItem().
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_GetKeyItemByLabel(JEXKM_DB_HANDLE handle, const char* label, JEXKM_KeyItem** keyItem);

/**
 * Gets a certificate and, behind it, its issuers from the root down. The root must be trusted and the chain
 * valid now; revocation is not looked at.
 *
 * @param[out] list  NULL on failure; release with JEXKM_FreeKeyItemList().
 * @return JEXKM_OK, JEXKM_ERR_KEY_GET_BY_LABEL, JEXKM_ERR_FIND_ISSUER_CHAIN or the code of the refused
 * validation.
 */
int JEXKM_GetKeyItemListByLabel(JEXKM_DB_HANDLE handle, const char* label, JEXKM_KeyItemList** list);

/**
 * Gets the certificates for a DER SubjectPublicKeyInfo: those stored with their key or, if there are none,
 * the others.
 *
 * @param[out] list  NULL when there are none or on failure; release with JEXKM_FreeKeyItemList().
 * @return JEXKM_OK or JEXKM_ERR_ASN.
 */
int JEXKM_GetKeyItemsByPublicKey(JEXKM_DB_HANDLE handle, uint32_t spkiLen, const unsigned char* spki,
                                 JEXKM_KeyItemList** list);

/**
 * Gets the default key with its certificate.
 *
 * @param[out] keyItem  NULL when there is none, which is no failure; release with JEXKM_FreeKeyItem().
 */
int JEXKM_GetDefaultKeyItem(JEXKM_DB_HANDLE handle, JEXKM_KeyItem** keyItem);

/**
 * Gets a pending request with its encrypted key.
 *
 * @param[out] reqKeyItem  NULL on failure; release with JEXKM_FreeReqKeyItem().
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_GetReqKeyItemByLabel(JEXKM_DB_HANDLE handle, const char* label, JEXKM_ReqKeyItem** reqKeyItem);

/**
 * Gives the size in bits of the public key of a certificate or request.
 *
 * @param[out] keySize  0 on failure, unless the handle is 0 or a pointer NULL.
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_GetKeySize(JEXKM_DB_HANDLE handle, const char* label, uint32_t* keySize);

/**
 * Tells whether the item is a certificate with its key. It is false for a request and for a bare key.
 *
 * @param[out] isPresent  False on failure, unless the answer is JEXKM_ERR_INVALID_DB_HANDLE or
 *                        JEXKM_ERR_NULL_PARAMETER, which leave it alone.
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_IsPrivateKeyPresent(JEXKM_DB_HANDLE handle, const char* label, bool* isPresent);

/**
 * Gives the item's trust flag. Nothing is validated.
 *
 * @param[out] isTrusted  False on failure, unless the handle is 0 or a pointer NULL.
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_IsTrusted(JEXKM_DB_HANDLE handle, const char* label, bool* isTrusted);

/* Changing items */

/**
 * Makes a certificate the default in place of the former default key. A NULL label leaves no default key.
 *
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_SetDefaultKeyByLabel(JEXKM_DB_HANDLE handle, const char* label);

/**
 * Gives a certificate or request a new label, which must not be empty.
 *
 * @return JEXKM_OK, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_SetKeyLabel(JEXKM_DB_HANDLE handle, const char* label, const char* newLabel);

/**
 * Sets a certificate's trust flag. Only a chain validator heeds it: see jexkm/validation.h.
 *
 * @param trusted  Exactly 1 for trusted; any other value means untrusted.
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_SetTrustStatus(JEXKM_DB_HANDLE handle, const char* label, int trusted);

/* Adding and deleting items */

/**
 * Stores a DER certificate without a key: trusted if it validates against the database, and untrusted if not.
 * A sound self-signed certificate validates, and from then on is an anchor.
 *
 * @return JEXKM_OK, JEXKM_ERR_ASN, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL, or
 *         JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE if the database holds it under another label.
 */
int JEXKM_StoreCACert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen, const char* label);

/**
 * Stores a DER certificate, which must validate against the database, and its private key if there is one.
 *
 * @param epki       DER EncryptedPrivateKeyInfo under the database's password; not read when `epkiLen` is 0.
 * @param isDefault  Non-zero makes it the default key; ignored without a key.
 * @return As JEXKM_StoreCACert(), or the code of the refused validation, JEXKM_ERR_DATABASE_INVALID_PASSWORD
 * for a key that does not decrypt, or JEXKM_ERR_VALIDATION_KEY_PAIR for one that is not the certificate's.
 */
int JEXKM_InsertKey(JEXKM_DB_HANDLE handle, const char* label, uint32_t certLen, const unsigned char* cert,
                    uint32_t epkiLen, const unsigned char* epki, uint8_t trusted, uint8_t isDefault);

/**
 * JEXKM_InsertKey() with a record's label, flags, first certificate and, if `hasPrivateKey` is set, key. The
 * record stays the caller's.
 *
 * @return Also JEXKM_ERR_KEYREC_CERTIFICATE_NULL.
 */
int JEXKM_InsertKeyItem(JEXKM_DB_HANDLE handle, const JEXKM_KeyItem* keyItem);

/**
 * Stores a DER PKCS#10 request as pending, with its key. Its signature is not checked.
 *
 * @param epki  DER EncryptedPrivateKeyInfo under the database's password.
 * @return JEXKM_OK, JEXKM_ERR_ASN, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL,
 * JEXKM_ERR_DATABASE_INVALID_PASSWORD or JEXKM_ERR_VALIDATION_KEY_PAIR.
 */
int JEXKM_InsertReqKey(JEXKM_DB_HANDLE handle, const char* label, uint32_t requestLen,
                       const unsigned char* request, uint32_t epkiLen, const unsigned char* epki);

/** JEXKM_InsertReqKey() with a record's label, request and key. The record stays the caller's. */
int JEXKM_InsertReqKeyItem(JEXKM_DB_HANDLE handle, const JEXKM_ReqKeyItem* item);

/**
 * Turns the first pending request for a DER certificate's key into a trusted certificate with that key,
 * under the request's label. The key is the same however it is encoded (a compressed EC point, RSA
 * parameters left out). A copy of the certificate stored without the key is removed. The certificate need not
 * validate.
 *
 * @param setDefault  Non-zero makes it the default key.
 * @return JEXKM_OK; JEXKM_ERR_REQKEY_FOR_CERT_NULL; JEXKM_ERR_ASN, also for a certificate whose EC key does
 *   not name its curve, which would give no record: the request is then kept.
 */
int JEXKM_ReceiveCert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen, int setDefault);

/**
 * Replaces the certificate of a stored key, which keeps its label and flags. The new certificate need neither
 * validate nor be newer. Every item with that key, however either encodes it, is tried; a database holds a
 * certificate only once, so of several items in one database the first is renewed, and the others are
 * refused.
 *
 * @return JEXKM_OK; JEXKM_ERR_ASN, also for a certificate whose EC key does not name its curve, which would
 *           give no record: nothing is then renewed;
 *         JEXKM_ERR_KEY_GET_BY_LABEL if no certificate is stored with that key;
 *         JEXKM_ERR_DATABASE if an item was refused; the others are renewed all the same.
 */
int JEXKM_RenewCert(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen);

/**
 * Tells whether a DER certificate is a different one for a stored key, however either encodes the key, and
 * neither starts nor ends before the stored one. Nothing is validated or changed.
 *
 * @return JEXKM_OK; JEXKM_ERR_ASN, also for a certificate that JEXKM_RenewCert() refuses as such.
 */
int JEXKM_CheckCertAsRenewal(JEXKM_DB_HANDLE handle, const unsigned char* der, uint32_t derLen,
                             bool* isRenewal);

/**
 * Deletes a certificate, and for good the private key stored with it.
 *
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_DeleteKey(JEXKM_DB_HANDLE handle, const char* label);

/**
 * Deletes a pending request, and for good its private key.
 *
 * @return JEXKM_OK or JEXKM_ERR_KEY_GET_BY_LABEL.
 */
int JEXKM_DeleteRequestKeyPair(JEXKM_DB_HANDLE handle, const char* label);

/* Private keys outside a database */

/**
 * Encrypts a DER PrivateKeyInfo with PBES2 (PBKDF2-HMAC-SHA256 and AES-256-CBC).
 *
 * @param[out] epkiItem  NULL on failure; release with JEXKM_FreeEPKIItem().
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_NOT_INITIALIZED, or JEXKM_ERR_ASN, also for a key
 *         whose version is empty or does not fit in 64 bits, which JEXKM_GetPrivKeyInfoItemFromEPKIItem()
 *         could not give back.
 */
int JEXKM_GetEPKIItemFromPrivateKey(const unsigned char* der, uint32_t derLen, const char* password,
                                    JEXKM_EPKIItem** epkiItem);

/** As JEXKM_GetEPKIItemFromPrivateKey(), with pbeWithSHAAnd3-KeyTripleDES-CBC, for old readers. */
int JEXKM_GetEPKIItemFromPrivateKeyDeprecated(const unsigned char* der, uint32_t derLen, const char* password,
                                              JEXKM_EPKIItem** epkiItem);

/**
 * Decrypts the key in a record's `der`; its other fields are not read. Every password scheme that libcrypto
 * knows is read, with no more key derivation than one PBKDF2-HMAC-SHA256 of 10,000,000 iterations.
 *
 * @param[out] keyItem  NULL on failure; release with JEXKM_FreePrivKeyInfoItem(), which wipes it.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_ASN, JEXKM_ERR_DATABASE_INVALID_PASSWORD,
 *         JEXKM_ERR_CRYPTO_ALGORITHM (a scheme that asks for more derivation, refused before deriving),
 *         JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM (a scheme that is unknown, or refused in FIPS mode) or
 *         JEXKM_ERR_NOT_INITIALIZED.
 */
int JEXKM_GetPrivKeyInfoItemFromEPKIItem(const JEXKM_EPKIItem* epkiItem, const char* password,
                                         JEXKM_PrivKeyInfoItem** keyItem);

JEXKM_END_DECLS

#endif
