/*
 * Import and export.
 *
 * All but the PKCS#7 functions copy items from a source to a target, in the same way:
 *
 * - `labels` names the items, and stays the caller's. NULL means all but the pending requests, which a
 * PKCS#12 file or image gives too. CRLs are copied like the other items.
 * - Items keep their labels and flags, and are not validated. Certificates of PKCS#12 and PEM files that
 * others wrote count as trusted. A key comes to be protected by the target's password.
 * - A certificate for a pending request of the target completes that request. One that the target holds under
 * another label takes the new label and flags. An item that is there already, or a CRL that the target holds
 * under another label, is passed over. No import turns on the trust of a certificate that the target holds
 * untrusted, not even by completing a request.
 * - A bare key under the label of a certificate or request of the target, which every look-up by that label
 *   would find instead, is passed over if that one holds the key, and else copied under the first of
 *   "LABEL (2)", "LABEL (3)" and so on that none has.
 * - A key whose label is taken by a different one, be it one just copied from a primary database whose
 *   secondary holds this one, is not copied; the copy goes on, and answers
 *   JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL. Any other failure ends it, such as that code for a certificate,
 *   JEXKM_ERR_VALIDATION_KEY_PAIR, or JEXKM_ERR_CRYPTO for a key that cannot leave its token.
 * - The target is written once. A failure that ends the copy, a source that cannot be opened (for a wrong
 * password, JEXKM_ERR_DATABASE_INVALID_PASSWORD, or damage), lack of memory and a failed write change
 * nothing: no item is stored, and a file that the export created is removed.
 * - A PKCS#12 source is read as JEXKM_OpenKeyDbMode() reads one: each key is derived once in the whole call,
 * and a source that asks for too much key derivation is refused with JEXKM_ERR_CRYPTO_ALGORITHM, one with a
 * scheme that is unknown or refused in FIPS mode with JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM.
 *
 * Every function can answer JEXKM_ERR_NULL_PARAMETER and, if it takes a handle, JEXKM_ERR_INVALID_DB_HANDLE.
 */
#ifndef JEXKM_TRANSFER_H
#define JEXKM_TRANSFER_H

#include "jexkm/records.h"
#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/** The kind of file that an export creates. A name that ends in ".p12" or ".pfx" always makes a PKCS#12 file.
 */
enum JEXKM_ExportFormat { JEXKM_EXPORT_KEY_DATABASE = 0, JEXKM_EXPORT_PKCS12 = 1 };

/** How a certificate is written to a file. Any value but 0 means Base64. */
enum JEXKM_CertFileFormat { JEXKM_CERT_FILE_DER = 0, JEXKM_CERT_FILE_BASE64 = 1 };

/**
 * Copies items into a key database or PKCS#12 file, which is created, in `format`, if it does not exist.
 *
 * @param password  The file's. For one that exists, NULL means its stashed password.
 * @return Also the codes of JEXKM_OpenKeyDb() and JEXKM_CreateNewKeyDb().
 */
int JEXKM_ExportKeys(JEXKM_DB_HANDLE handle, int format, const char* fileName, const char* password,
                     const JEXKM_LabelList* labels);

/** As JEXKM_ExportKeys(), with `fipsConnect` as for JEXKM_CreateNewKeyDbEx(). */
int JEXKM_ExportKeysEx(JEXKM_DB_HANDLE handle, int format, const char* fileName, const char* password,
                       const JEXKM_LabelList* labels, int fipsConnect);

/**
 * Copies items into a new PKCS#12 image.
 *
 * @param[out] data  NULL on failure; release with JEXKM_Free(). With JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL
 * for a key passed over, it holds the other items.
 * @param password   NULL counts as the empty password, which protects nothing.
 */
int JEXKM_ExportKeysToPFXData(JEXKM_DB_HANDLE handle, void** data, uint32_t* dataLength, const char* password,
                              const JEXKM_LabelList* labels, void* reserved);

/**
 * Writes a stored certificate, without its key, to a file. A failure leaves an existing file as it was; one
 * whose folder takes no new file is written in place, and only a failing device may then leave it damaged. A
 * device or FIFO that cannot take the whole certificate at once is refused, and is not waited for. A link on
 * the way is followed where the kernel's protected-symlinks rule would, whatever that setting: one in a
 * sticky folder that everyone may write only when it is the caller's or the folder owner's
 * (JEXKM_ERR_FILE_OPEN_TO_WRITE otherwise).
 *
 * @param format  A JEXKM_CertFileFormat.
 * @return JEXKM_OK, JEXKM_ERR_KEY_GET_BY_LABEL, JEXKM_ERR_FILE_OPEN_TO_WRITE or JEXKM_ERR_FILE_WRITE.
 */
int JEXKM_ExportCert(JEXKM_DB_HANDLE handle, const char* label, const char* certFileName, int format);

/**
 * Copies items from a key database or PKCS#12 file. A PKCS#12 private key in the clear that is malformed
 * fails the import with JEXKM_ERR_ASN before anything is copied, whatever the labels.
 *
 * @param password  The file's; NULL means its stashed password, or else the empty one.
 * @return Also the codes of JEXKM_OpenKeyDb(), JEXKM_ERR_CRYPTO_ALGORITHM and
 *         JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM among them.
 */
int JEXKM_ImportKeys(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                     const JEXKM_LabelList* labels);

/** As JEXKM_ImportKeys(); the first item gets `newLabel`, unless that is NULL or empty. */
int JEXKM_ImportKeysEx(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                       const JEXKM_LabelList* labels, const char* newLabel);

/**
 * As JEXKM_ImportKeysEx(). With `checkLabel` non-zero, a certificate that the database holds under another
 * label ends the copy with JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE.
 */
int JEXKM_ImportKeysChkLabel(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                             const JEXKM_LabelList* labels, const char* newLabel, unsigned checkLabel);

/** As JEXKM_ImportKeysEx(), from another open database, its secondary included. */
int JEXKM_ImportKeyDb(JEXKM_DB_HANDLE handle, JEXKM_DB_HANDLE srcDbHandle, const JEXKM_LabelList* labels,
                      const char* newLabel);

/**
 * Imports all of a file, whose kind is told from its own name, not its folder's:
 *
 * - With ".p7", ".eml" or ".smime" in the name: PKCS#7 as DER, PEM or S/MIME. Its certificates, which must
 * form one chain, are stored as by JEXKM_StoreCACert(), the top-most issuer first, labelled by their
 * subjects; a subject that comes again gets " (2)", and an empty one is "certificate". A failure stores none.
 * - With ".arm" or ".pem": PEM certificates and private keys, in any order, labelled by their subjects.
 * - Otherwise PKCS#12. Java's secret keys, and parts that are encrypted to a public key, are left out.
 *
 * A private key that is malformed, or of an unknown PEM form, fails the import.
 *
 * @param password  May be NULL, but not for PKCS#12.
 * @return Also JEXKM_ERR_FILE_OPEN_NOT_EXIST, JEXKM_ERR_FILE_OPEN, JEXKM_ERR_DATABASE_INVALID_FILE_TYPE,
 *         JEXKM_ERR_DATABASE_INVALID_PASSWORD, JEXKM_ERR_DATABASE_CORRUPTION, JEXKM_ERR_CRYPTO_ALGORITHM or
 *         JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM for a PKCS#12 file as above, or
 * JEXKM_ERR_INVALID_PKCS12_DATA for a PKCS#7 file without a message.
 */
int JEXKM_ImportKeysFromPFXFile(JEXKM_DB_HANDLE handle, const char* fileName, const char* password);

/** The same as JEXKM_ImportKeysFromPFXFile(). */
int JEXKM_ImportKeysFromPFXFileEx(JEXKM_DB_HANDLE handle, const char* fileName, const char* password,
                                  void* reserved);

/**
 * Imports all of a PKCS#12 image.
 *
 * @param password  NULL counts as the empty password.
 * @return Also JEXKM_ERR_DATABASE_INVALID_FILE_TYPE, JEXKM_ERR_DATABASE_INVALID_PASSWORD,
 *         JEXKM_ERR_DATABASE_CORRUPTION, JEXKM_ERR_CRYPTO_ALGORITHM or
 * JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM, as above.
 */
int JEXKM_ImportKeysFromPFXData(JEXKM_DB_HANDLE handle, const unsigned char* data, uint32_t dataLength,
                                const char* password, void* reserved);

/**
 * Lists the certificates of a PKCS#7 signed-data message as a chain, the top-most issuer first. They are
 * ordered by their names: no signature is checked.
 *
 * @param[out] certList  NULL on failure; release with JEXKM_FreeCertItemList().
 * @return JEXKM_OK, JEXKM_ERR_ASN (also for a message without certificates), or JEXKM_ERR_INVALID_CERT_CHAIN
 * for another type of message or certificates that are not one chain.
 */
int JEXKM_ExtractCertListFromPKCS7Data(const unsigned char* data, uint32_t length,
                                       JEXKM_CertItemList** certList);

/**
 * Packs certificates into a DER PKCS#7 message without signers. Only `der` and `derLen` of each record are
 * read.
 *
 * @param[out] data  NULL on failure; release with JEXKM_Free().
 * @return JEXKM_OK, JEXKM_ERR_ASN or JEXKM_ERR_NULL_PARAMETER (also for a node without a record).
 */
int JEXKM_BuildPKCS7Data(const JEXKM_CertItemList* certList, unsigned char** data, uint32_t* length);

JEXKM_END_DECLS

#endif
