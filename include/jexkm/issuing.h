/*
 * Making keys, requests, certificates and CRLs, and keeping secrets and domain parameters.
 *
 * WARNING: the five functions that take no signature code sign with MD5 and RSA (SHA-256 in FIPS mode). MD5
 * signatures can be forged, and most software refuses them. Call the functions that take a code.
 *
 * What these functions share:
 * - `version` is the number in the certificate, a JEXKM_CERT_V constant; a larger one gives
 *   JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION. Certificates always get key identifiers, which only version 3
 *   allows: ask for no other.
 * - A certificate is valid from one day ago until `days` days from now. A time beyond the year 9999 gives
 *   JEXKM_ERR_INVALID_CERT_DATE.
 * - An undefined signature code gives JEXKM_ERR_SIGNATURE_ALGORITHM, and one that does not suit the signing
 *   key JEXKM_ERR_CRYPTO_ALGORITHM.
 * - `file` may be NULL. It is replaced whole or not at all: JEXKM_ERR_FILE_OPEN_TO_WRITE,
 *   JEXKM_ERR_FILE_WRITE. With `armour` it is PEM text, else DER.
 * - `der` may be NULL. Otherwise it needs `derLen`, and receives a block to be released with JEXKM_Free().
 * - A JEXKM_DNItem that has no attribute gives JEXKM_ERR_INVALID_DN_INPUT, and a new label that is not UTF-8
 *   JEXKM_ERR_PARAMETER.
 * - They can answer JEXKM_ERR_INVALID_DB_HANDLE and JEXKM_ERR_NULL_PARAMETER.
 */
#ifndef JEXKM_ISSUING_H
#define JEXKM_ISSUING_H

#include "jexkm/extensions.h"
#include "jexkm/records.h"

JEXKM_BEGIN_DECLS

enum { JEXKM_CERT_V1 = 0, JEXKM_CERT_V2 = 1, JEXKM_CERT_V3 = 2 };

/**
 * A signature algorithm. Where a call makes a key, the code also chooses the kind of that key:
 *
 *     kind              keySize 0 means                    other sizes
 *     RSA               2048                               512 to 4096
 *     EC                256; 384 or 512 by the digest      256, 384, 512 (P-256, P-384, P-521)
 *     DSA               2048                               1024 to 4096, in steps of 64
 *     Diffie-Hellman    2048                               those of RFC 7919
 *     Dilithium, Kyber  ML-DSA-65, ML-KEM-768              not read
 *
 * Another size gives JEXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE for RSA and EC, else
 * JEXKM_ERR_CRYPTO_ALGORITHM. Default parameters (JEXKM_InsertDSAParameters()) take the place of the size.
 */
typedef int32_t JEXKM_SignatureAlgorithm;
enum {
  /**
   * The usual one of the signing key: with SHA-256, but with SHA-1 for DSA; RSASSA-PSS for a key that serves
   * nothing else. A new key is an RSA key.
   */
  JEXKM_SIG_BY_KEY = 0,

  JEXKM_SIG_RSA_MD5 = 1,
  JEXKM_SIG_RSA_SHA1 = 2,
  JEXKM_SIG_RSA_SHA224 = 3,
  JEXKM_SIG_RSA_SHA256 = 4,
  JEXKM_SIG_RSA_SHA384 = 5,
  JEXKM_SIG_RSA_SHA512 = 6,
  JEXKM_SIG_RSA_SHA3_256 = 31,
  JEXKM_SIG_RSA_SHA3_384 = 32,
  JEXKM_SIG_RSA_SHA3_512 = 33,

  JEXKM_SIG_RSA_PSS = 7, /**< With SHA-1, and NULL for its parameters, which other software refuses. */
  JEXKM_SIG_RSA_PSS_SHA224 = 26,
  JEXKM_SIG_RSA_PSS_SHA256 = 8,
  JEXKM_SIG_RSA_PSS_SHA384 = 9,
  JEXKM_SIG_RSA_PSS_SHA512 = 19,
  JEXKM_SIG_RSA_PSS_SHA3_256 = 36,
  JEXKM_SIG_RSA_PSS_SHA3_384 = 37,
  JEXKM_SIG_RSA_PSS_SHA3_512 = 38,

  /* These sign as those above, and mark a new key as one for RSASSA-PSS only. */
  JEXKM_SIG_PSS_KEY = 50,
  JEXKM_SIG_PSS_KEY_SHA256 = 51,
  JEXKM_SIG_PSS_KEY_SHA3_256 = 52,

  JEXKM_SIG_DSA_SHA1 = 10,
  JEXKM_SIG_DSA_SHA224 = 11,
  JEXKM_SIG_DSA_SHA256 = 12,

  JEXKM_SIG_ECDSA_SHA1 = 20,
  JEXKM_SIG_ECDSA_SHA224 = 21,
  JEXKM_SIG_ECDSA_SHA256 = 22,
  JEXKM_SIG_ECDSA_SHA384 = 23,
  JEXKM_SIG_ECDSA_SHA512 = 24,
  JEXKM_SIG_ECDSA_SHA3_256 = 41,
  JEXKM_SIG_ECDSA_SHA3_384 = 42,
  JEXKM_SIG_ECDSA_SHA3_512 = 43,

  /* Under identifiers of our own, which other software does not know. */
  JEXKM_SIG_DILITHIUM_SHA256 = 53,
  JEXKM_SIG_DILITHIUM_SHA384 = 54,
  JEXKM_SIG_DILITHIUM_SHA512 = 55,

  /* Keys that cannot sign. Their requests are unsigned, and so prove nothing about who holds the key. */
  JEXKM_SIG_DIFFIE_HELLMAN = 25, /**< A certificate made with this code is unsigned too. */
  JEXKM_SIG_KYBER = 56           /**< For requests only. */
};

/* Self-signed certificates. */

/**
 * Makes a key pair and a self-signed certificate, and stores both, trusted, under a new label. The
 * certificate has the caller's extensions and the two key identifiers; a CA has to ask for its basic
 * constraints.
 *
 * A failure leaves `der` alone, and the database unchanged with its default key. Only when the file or the
 * block cannot be made is the new key stored all the same.
 *
 * @param days  Not 0.
 * @return JEXKM_OK, or JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL; JEXKM_ERR_DATABASE for a read-only database,
 *         but a token answers for the key first (see "Tokens" in keydb.h).
 */
int JEXKM_CreateSelfSignedCertWithExtensions(JEXKM_DB_HANDLE handle, const char* label, uint32_t version,
                                             int keySize, const JEXKM_DNItem* subject, int days,
                                             JEXKM_SignatureAlgorithm code,
                                             const JEXKM_CertExtensionsItem* extensions, uint8_t** der,
                                             uint32_t* derLen);

/** The same, into a file. `extensions` is the DER of a SEQUENCE OF Extension, or NULL. */
int JEXKM_CreateSelfSignedCertSigExt(JEXKM_DB_HANDLE handle, const char* label, bool setDefault,
                                     uint32_t version, int keySize, const JEXKM_DNItem* subject, int days,
                                     JEXKM_SignatureAlgorithm code, const uint8_t* extensions,
                                     uint32_t extensionsLen, const char* file, bool armour);

/** The same without extensions. Signs with MD5: see the warning above. */
int JEXKM_CreateSelfSignedCert(JEXKM_DB_HANDLE handle, const char* label, bool setDefault, uint32_t version,
                               int keySize, const JEXKM_DNItem* subject, int days, const char* file,
                               bool armour);

/* Requests (PKCS#10). Their files are always PEM text. */

/**
 * Makes a key pair and a request for it, and stores both under a new label until the certificate is received.
 * `der` is NULL after any failure but one of the arguments.
 *
 * @return JEXKM_OK, or JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL; JEXKM_ERR_DATABASE for a read-only database,
 *         but a token answers for the key first (see "Tokens" in keydb.h).
 */
int JEXKM_CreateNewCertReqWithExtensions(JEXKM_DB_HANDLE handle, const char* label, uint32_t keySize,
                                         const JEXKM_DNItem* subject, JEXKM_SignatureAlgorithm code,
                                         const JEXKM_CertExtensionsItem* extensions, uint8_t** der,
                                         uint32_t* derLen);

/**
 * The same, with the DER of a SET OF Attribute, or NULL. The file is written before the key is stored, so a
 * call that failed may leave a request whose key is gone: do not send it.
 */
int JEXKM_CreateNewCertReqSigExt(JEXKM_DB_HANDLE handle, const char* label, uint32_t keySize,
                                 const JEXKM_DNItem* subject, JEXKM_SignatureAlgorithm code,
                                 const uint8_t* attributes, uint32_t attributesLen, const char* file,
                                 uint8_t** der, uint32_t* derLen);

/** The same without attributes. Signs with MD5: see the warning above. */
int JEXKM_CreateNewCertReq(JEXKM_DB_HANDLE handle, const char* label, uint32_t keySize,
                           const JEXKM_DNItem* subject, const char* file, uint8_t** der, uint32_t* derLen);

/**
 * Makes a request for the subject and key of a stored certificate, as for its renewal. Under the label of a
 * pending request it hands that request out again, and reads neither the code nor the extensions. The
 * database does not change. At least one output is needed; `der` is NULL after any failure but one of the
 * arguments.
 *
 * @return JEXKM_OK, or JEXKM_ERR_REQKEYDB_NULL when no private key has the label.
 */
int JEXKM_ReCreateCertReqWithExtensions(JEXKM_DB_HANDLE handle, const char* label,
                                        JEXKM_SignatureAlgorithm code,
                                        const JEXKM_CertExtensionsItem* extensions, uint8_t** der,
                                        uint32_t* derLen);

/** The same, with the DER of a SET OF Attribute, or NULL. */
int JEXKM_ReCreateCertReqSigExt(JEXKM_DB_HANDLE handle, const char* label, JEXKM_SignatureAlgorithm code,
                                const uint8_t* attributes, uint32_t attributesLen, const char* file,
                                uint8_t** der, uint32_t* derLen);

/** The same without attributes. */
int JEXKM_ReCreateCertReqSig(JEXKM_DB_HANDLE handle, const char* label, JEXKM_SignatureAlgorithm code,
                             const char* file, uint8_t** der, uint32_t* derLen);

/** The same for an RSA key. Signs with MD5: see the warning above. */
int JEXKM_ReCreateCertReq(JEXKM_DB_HANDLE handle, const char* label, const char* file, uint8_t** der,
                          uint32_t* derLen);

/**
 * Takes the DER of a SignedPublicKeyAndChallenge (SPKAC) apart. It checks neither the signature nor the
 * challenge. An output is made when all its pointers are given; release each with JEXKM_Free(). When the data
 * does not decode they are all NULL.
 *
 * @param[out] publicKey  A SubjectPublicKeyInfo, as JEXKM_IssueCertWithSubjectInfoSig() takes it.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER or JEXKM_ERR_ASN.
 */
int JEXKM_DecodeSignedPublicKeyAndChallenge(const uint8_t* data, uint32_t length, uint8_t** publicKey,
                                            uint32_t* publicKeyLen, char** challenge, uint8_t** signature,
                                            uint32_t* signatureLen);

/* Acting as a certification authority. The database does not change. */

/**
 * Issues a certificate for a request, with the key of a stored CA whose certificate validates. Whether that
 * certificate allows issuing is not checked.
 *
 * At least one output is needed. `der` is NULL after any failure but one of the arguments or of the file: it
 * is filled even when the file cannot be written.
 *
 * @param request  A request, or a certificate to be issued anew, whose version takes the place of `version`.
 *                 WARNING: a certificate's signature is not checked, so whoever hands one in need not hold
 *                 its key.
 * @param caLabel  NULL for the default key of a key database, or the first key of any other store.
 * @param serial   "0x" and pairs of hexadecimal digits; NULL or empty for a random number. Of any other text
 *                 the bytes are the number: "1" is 49. It is never negative, and at most 64 bytes count.
 * @param days     0 means 365.
 * @param useRequestExtensions  Grants whatever the request asks for, even to be a CA, except where
 *                 `extensions` has the same extension.
 * @return JEXKM_OK; JEXKM_ERR_VALIDATION_KEY_SIGNATURE for a request that its key did not sign;
 *         JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL when there is no such CA; or the code of the CA's validation.
 */
int JEXKM_IssueCertWithExtensions(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen,
                                  const char* caLabel, uint32_t version, const char* serial, int days,
                                  JEXKM_SignatureAlgorithm code, const JEXKM_CertExtensionsItem* extensions,
                                  bool useRequestExtensions, uint8_t** der, uint32_t* derLen);

/** The same, with the DER of a SEQUENCE OF Extension, or NULL. */
int JEXKM_IssueCertSigExt(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen,
                          const char* caLabel, uint32_t version, const char* serial, int days,
                          JEXKM_SignatureAlgorithm code, const uint8_t* extensions, uint32_t extensionsLen,
                          bool useRequestExtensions, const char* file, bool armour, uint8_t** der,
                          uint32_t* derLen);

/** The same with no extensions but the key identifiers. */
int JEXKM_IssueCertSig(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen,
                       const char* caLabel, uint32_t version, const char* serial, int days,
                       JEXKM_SignatureAlgorithm code, const char* file, bool armour, uint8_t** der,
                       uint32_t* derLen);

/** The same for an RSA CA. Signs with MD5: see the warning above. */
int JEXKM_IssueCert(JEXKM_DB_HANDLE handle, const uint8_t* request, uint32_t requestLen, const char* caLabel,
                    uint32_t version, const char* serial, int days, const char* file, bool armour,
                    uint8_t** der, uint32_t* derLen);

/**
 * As JEXKM_IssueCertSig(), for a name and the DER of a SubjectPublicKeyInfo. Nothing proves that the subject
 * holds the key.
 *
 * @param serial  An unsigned number, most significant byte first; NULL or no bytes for a random one.
 */
int JEXKM_IssueCertWithSubjectInfoSig(JEXKM_DB_HANDLE handle, const JEXKM_DNItem* subject,
                                      const uint8_t* publicKey, uint32_t publicKeyLen, const char* caLabel,
                                      uint32_t version, const uint8_t* serial, uint32_t serialLen, int days,
                                      JEXKM_SignatureAlgorithm code, const char* file, bool armour,
                                      uint8_t** der, uint32_t* derLen);

/** The same for an RSA CA. Signs with MD5: see the warning above. */
int JEXKM_IssueCertWithSubjectInfo(JEXKM_DB_HANDLE handle, const JEXKM_DNItem* subject,
                                   const uint8_t* publicKey, uint32_t publicKeyLen, const char* caLabel,
                                   uint32_t version, const uint8_t* serial, uint32_t serialLen, int days,
                                   const char* file, bool armour, uint8_t** der, uint32_t* derLen);

/**
 * Makes a version 2 CRL with the entries of an earlier one and one more. Keep it for the next revocation: the
 * database does not. The outputs are as for JEXKM_IssueCertWithExtensions(); the PEM label is "CRL".
 *
 * Labels and the file name are zero-terminated; the name of a DER file is also cut to `fileLen`. An optional
 * argument whose length is 0 counts as absent.
 *
 * @param earlierCrl  Optional. Only its entries are read; neither its issuer nor its signature is checked.
 * @param caLabel     Required. The CA is not validated: one that has expired still signs.
 * @param label       Without `serial`: the stored certificate, with its key, whose serial number is revoked,
 *                    whoever issued it.
 * @param serial      The text under which the certificate was issued, or "0x" and its number.
 * @param days        Until the next update; at most 89,478,485, else JEXKM_ERR_NULL_PARAMETER.
 * @param reserved    Not read.
 * @return JEXKM_OK; JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL when there is no such CA; JEXKM_ERR_UNKNOWN when no key
 *         has `label`.
 */
int JEXKM_RevokeCert(JEXKM_DB_HANDLE handle, const uint8_t* earlierCrl, uint32_t earlierCrlLen,
                     const char* caLabel, uint32_t caLabelLen, const char* label, uint32_t labelLen,
                     const uint8_t* serial, uint32_t serialLen, uint32_t days, JEXKM_SignatureAlgorithm code,
                     const JEXKM_CertExtensionsItem* entryExtensions,
                     const JEXKM_CertExtensionsItem* crlExtensions, uint8_t reserved, const char* file,
                     uint32_t fileLen, uint8_t armour, uint8_t** der, uint32_t* derLen);

/*
 * Secrets and domain parameters. Each is kept in a certificate that is made for it, so it is listed, exported
 * and deleted like any other. Inserting needs a new label (JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL), and
 * stores nothing when it fails. It makes a key pair for the certificate, so a read-only token answers as it
 * does for any new key (see "Tokens" in keydb.h); another read-only database, JEXKM_ERR_DATABASE.
 */

/** The labels of the parameters from which a database's new DSA and Diffie-Hellman keys are made. */
#define JEXKM_DEFAULT_DSA_PARAMETERS "defaultDsaParams"
#define JEXKM_DEFAULT_DH_PARAMETERS "defaultDhParams"

/**
 * Stores a secret of at most 245 bytes, encrypted under a new key pair.
 *
 * @param data  NULL for a random secret, whose `length` is at least 16.
 * @return JEXKM_OK, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL, JEXKM_ERR_CRYPTO for a longer secret, or
 * JEXKM_ERR_NULL_PARAMETER also for an empty label, a `length` of 0 or a random secret that is too short.
 */
int JEXKM_InsertSecretKey(JEXKM_DB_HANDLE handle, const char* label, const uint8_t* data, uint32_t length);

/**
 * Stores the DER of (p, q, g), unchecked. Default parameters that do not decode count as absent.
 *
 * @return JEXKM_OK, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL, or JEXKM_ERR_NULL_PARAMETER also for an empty
 * label or no data.
 */
int JEXKM_InsertDSAParameters(JEXKM_DB_HANDLE handle, const char* label, const uint8_t* data,
                              uint32_t length);

/** The same for (p, g). */
int JEXKM_InsertDHParameters(JEXKM_DB_HANDLE handle, const char* label, const uint8_t* data, uint32_t length);

/**
 * Each hands out the bytes that were stored, in the clear.
 *
 * @param[out] data  Release with JEXKM_Free(), after wiping a secret. No failure hands anything out.
 * @return JEXKM_OK, or JEXKM_ERR_KEY_GET_BY_LABEL when the label holds no value of that kind.
 */
int JEXKM_ExtractSecretKey(JEXKM_DB_HANDLE handle, const char* label, uint8_t** data, uint32_t* length);
int JEXKM_ExtractDSAParameters(JEXKM_DB_HANDLE handle, const char* label, uint8_t** data, uint32_t* length);
int JEXKM_ExtractDHParameters(JEXKM_DB_HANDLE handle, const char* label, uint8_t** data, uint32_t* length);

JEXKM_END_DECLS

#endif
