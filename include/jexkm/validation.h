/*
 * Validating certificates against a database.
 *
 * WHICH ROOTS ARE BELIEVED. A database validates with one of two set-ups, and they differ in what they trust:
 *
 * - The default set-up takes EVERY self-signed certificate of the database as an anchor, TRUSTED OR NOT.
 * Clearing a root's trust flag does not stop it; deleting the root does.
 * - The set-up of JEXKM_CreateCertChainValidator() sees only the trusted certificates. It serves every
 * validation on the database, but ONLY UNTIL A CHANGE TO THE STORE DROPS IT: storing, inserting, receiving,
 * renewing, importing or deleting a certificate, creating a self-signed one, or changing a trust flag. The
 * next validation, or attribute setting, then makes the default set-up without notice, and the validator's
 * handle uses that. Create the validator anew after every such change.
 *
 * A set-up is a snapshot: it does not see what other handles or processes change afterwards, nor that a
 * secondary database was attached or detached. Certificates passed along with a chain are never anchors.
 *
 * REVOCATION. A certificate passes when no CRL of its issuer is at hand. It fails when the latest usable CRL
 * (one that verifies, is current and covers it) lists it, when all the CRLs at hand are unusable (forged,
 * expired, out of scope), and when an inserted directory cannot be reached. Beside a usable CRL the unusable
 * ones are passed over, whatever the order of storing. A delta CRL counts only where the certificate or the
 * base CRL announces one, and is weighed among the deltas alone.
 *
 * Nothing here checks a host name or the purpose of the end entity's key: that is the caller's to do.
 *
 * The usual refusals:
 *   JEXKM_ERR_INVALID_CERT_CHAIN                         no issuer was found
 *   JEXKM_ERR_CERT_ROOT_NOT_TRUSTED                      the chain ends at a root that is no anchor
 *   JEXKM_ERR_VALIDATION_KEY_SIGNATURE                   a certificate or a CRL is forged or damaged
 *   JEXKM_ERR_VALIDATION_KEY_VALIDITY                    a certificate or a CRL is expired or not yet valid
 *   JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS           an issuer is no CA, or the chain is too long for it
 *   JEXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION
 *   JEXKM_ERR_NAME_NOT_PERMITTED, JEXKM_ERR_NAME_EXCLUDED, JEXKM_ERR_CERT_POLICIES_NOT_ACCEPTABLE
 *   JEXKM_ERR_CERT_REVOKED
 *   JEXKM_ERR_DIST_PTS_DONT_MATCH                        the issuer's CRLs do not cover the certificate
 *   JEXKM_ERR_NO_AVAILABLE_CRL_DATASOURCE                a directory cannot be reached
 *   JEXKM_ERR_ASN                                        a malformed certificate, or an EC key without a
 * named curve
 */
#ifndef JEXKM_VALIDATION_H
#define JEXKM_VALIDATION_H

#include "jexkm/records.h"
#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/**
 * Validates the certificate stored under a label, after checking that its private key, if any, belongs to it.
 *
 * @param[out] validity  True only with JEXKM_OK. Untouched when the handle is 0 or the label NULL.
 * @return JEXKM_OK, a refusal, JEXKM_ERR_VALIDATION_KEY_PAIR, JEXKM_ERR_KEY_GET_BY_LABEL, or
 *         JEXKM_ERR_INVALID_DB_HANDLE, which is also the answer to a NULL pointer.
 */
int JEXKM_ValidateCert(JEXKM_DB_HANDLE keyDbHandle, const char* label, bool* validity);

/**
 * Validates a chain as TLS sends it. An end entity that is self-signed, or an unsigned Diffie-Hellman
 * certificate, passes only when the database holds that very certificate.
 *
 * @param chain  Records of a 3-byte big-endian length and one DER certificate, which fill the buffer exactly:
 * the end entity, then any certificates that may lead to an anchor.
 * @param[out] validity  True only with JEXKM_OK.
 * @return JEXKM_OK, a refusal, JEXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED for a self-signed end entity
 * that is not stored, JEXKM_ERR_INVALID_DB_HANDLE, JEXKM_ERR_NOT_INITIALIZED, or JEXKM_ERR_NULL_PARAMETER,
 *         which is also the answer to an empty or badly framed buffer.
 */
int JEXKM_ValidateCertChain(JEXKM_DB_HANDLE keyDbHandle, const unsigned char* chain, uint32_t length,
                            bool* validity);

/** A database's chain validator. It owns nothing, and is void once the database is closed. */
typedef void* JEXKM_CERTVAL_HANDLE;

/**
 * The methods of a validator. With both, a chain passes when either accepts it; with none, no chain passes.
 * The default set-up has both, or PKIX alone in FIPS mode.
 */
enum {
  JEXKM_VALIDATE_X509 = 1, /**< As PKIX, but an anchor needs no basic constraints. */
  JEXKM_VALIDATE_PKIX = 2  /**< RFC 5280. */
};

/**
 * Replaces the database's set-up with one over its trusted certificates and all its CRLs. See above for how
 * long that lasts. A database has one validator: creating it again gives the same handle.
 *
 * @param methodFlags  JEXKM_VALIDATE_ bits; others are ignored.
 * @param[out] certValHandle  NULL on failure, which leaves the former set-up in place.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_INVALID_DB_HANDLE or JEXKM_ERR_NOT_INITIALIZED.
 */
int JEXKM_CreateCertChainValidator(JEXKM_DB_HANDLE kdbHandle, int methodFlags,
                                   JEXKM_CERTVAL_HANDLE* certValHandle);

/** Drops the database's set-up and sets the variable to NULL. Does nothing once the database is closed. */
void JEXKM_FreeCertChainValidator(JEXKM_CERTVAL_HANDLE* certValHandle);

/**
 * Validates the LAST certificate of a list with the set-up that the database has now; the others, in any
 * order, may lead to an anchor. It leaves the attributes as they are.
 *
 * A self-signed certificate passes only as an anchor of that set-up, and an unsigned one never.
 *
 * @param chain  Only `der` and `derLen` of its records are read.
 * @param[out] validity  True only with JEXKM_OK. Untouched when an argument is NULL or there is no set-up.
 * @return JEXKM_OK, a refusal, or JEXKM_ERR_NULL_PARAMETER, also when the database is closed or has no
 * set-up.
 */
int JEXKM_ValidateCertChainList(JEXKM_CERTVAL_HANDLE certValHandle, const JEXKM_CertItemList* chain,
                                bool* validity);

/**
 * Appends a record to a list, which may be NULL as yet. On success the list owns the record; release both
 * with JEXKM_FreeCertItemList().
 *
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER or JEXKM_ERR_MEMORY_ALLOCATE.
 */
int JEXKM_AppendCertItem(JEXKM_CertItemList** list, JEXKM_CertItem* item);

typedef enum JEXKM_AttributeId {
  /** Get, buffer: why the set-up's first method refused the latest validation; empty after a success. */
  JEXKM_ATTR_VALIDATION_MESSAGE = 235,
  /** Get, buffer: the subject of the certificate at fault in the latest validation; NULL after a success. */
  JEXKM_ATTR_VALIDATION_TEXT = 248,
  /**
   * Set, buffer: a label. From now on a chain must be valid for one of the certificate policies of the
   * certificate under that label; one without policies lifts the demand. A label that holds no certificate
   * changes nothing, AND STILL ANSWERS JEXKM_OK. The policy goes with the set-up, and when a directory is
   * inserted.
   */
  JEXKM_ATTR_INITIAL_POLICY = 270,
  /** Get, buffer: the bytes of an in-memory database; NULL for any other. */
  JEXKM_ATTR_DATABASE_IMAGE = 272,
  /** Get, buffer: the library's file version. */
  JEXKM_ATTR_FILE_VERSION = 273,
  /** Get, number: the status of the latest validation, 0 or 575xxx. It is finer than the result code. */
  JEXKM_ATTR_LAST_VALIDATION_RESULT = 311,
  /** Set, enumeration: recorded, without effect. */
  JEXKM_ATTR_VALIDATION_OPTION = 4000
} JEXKM_AttributeId;

/**
 * Whatever the id, this makes the default set-up if the database has none.
 *
 * @param length  0 for a zero-terminated text.
 * @return JEXKM_OK, JEXKM_ERR_INVALID_DB_HANDLE, JEXKM_ERR_NULL_PARAMETER, or JEXKM_ERR_UNKNOWN for another
 * id.
 */
int JEXKM_attribute_set_buffer(JEXKM_DB_HANDLE keyDbHandle, int id, const char* buffer, uint32_t length);

/**
 * @param[out] data  The library's own bytes: do not release them, and copy them before the next call on this
 *                   database, by any thread. NULL, with a `length` of 0, when the attribute has no value, and
 *                   after a failure on an open database.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_PARAMETER for another id, or
 * JEXKM_ERR_INVALID_DB_HANDLE, also when a validation's message or text is asked of a database without a
 * set-up.
 */
int JEXKM_attribute_get_buffer(JEXKM_DB_HANDLE keyDbHandle, int id, const char** data, uint32_t* length);

/**
 * Whatever the id, this makes the default set-up if the database has none.
 *
 * @return JEXKM_OK, JEXKM_ERR_INVALID_DB_HANDLE, or JEXKM_ERR_PARAMETER for another id.
 */
int JEXKM_attribute_set_enum(JEXKM_DB_HANDLE keyDbHandle, int id, int value);

/**
 * Gives 2, for every handle and id.
 *
 * @return JEXKM_OK or JEXKM_ERR_NULL_PARAMETER.
 */
int JEXKM_attribute_get_enum(JEXKM_DB_HANDLE keyDbHandle, int id, int* value);

/** Does nothing and answers JEXKM_OK: no number can be set. */
int JEXKM_attribute_set_numeric_value(JEXKM_DB_HANDLE keyDbHandle, int id, int value);

/**
 * @param[out] value  0 after a failure on an open database.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_INVALID_DB_HANDLE, or JEXKM_ERR_PARAMETER for another
 *         id.
 */
int JEXKM_attribute_get_numeric_value(JEXKM_DB_HANDLE keyDbHandle, int id, int* value);

JEXKM_END_DECLS

#endif
