/* Certificates, keys and CRLs as arrays of numbered elements. */
#ifndef JEXKM_ELEMENTS_H
#define JEXKM_ELEMENTS_H

#include "jexkm/records.h"
#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/**
 * The `id` of a JEXKM_ItemAttribute. Texts have no terminating zero. Numbers are decimal text, times are
 * numbers of seconds since 1970, names are RFC 2253 text, and algorithms are dotted object identifiers.
 *
 * A certificate gives 1 to 11 and then the elements of its public key, 20 to 23. A CRL gives 30, 4, 5, 31,
 * 32, 10, 11 and 33.
 */
enum JEXKM_ElementId {
  JEXKM_ELEMENT_CERTIFICATE = 1,   /**< DER. */
  JEXKM_ELEMENT_VERSION = 2,       /**< 1 to 3. */
  JEXKM_ELEMENT_SERIAL_NUMBER = 3, /**< Hexadecimal text. */
  JEXKM_ELEMENT_ISSUER = 4,
  JEXKM_ELEMENT_ISSUER_DER = 5,
  JEXKM_ELEMENT_SUBJECT = 6,
  JEXKM_ELEMENT_SUBJECT_DER = 7,
  JEXKM_ELEMENT_NOT_BEFORE = 8,
  JEXKM_ELEMENT_NOT_AFTER = 9,
  JEXKM_ELEMENT_SIGNATURE_ALGORITHM = 10,
  JEXKM_ELEMENT_EXTENSION = 11, /**< DER; one element for each extension. */

  JEXKM_ELEMENT_PUBLIC_KEY_INFO = 20, /**< DER of the SubjectPublicKeyInfo. */
  JEXKM_ELEMENT_KEY_ALGORITHM = 21,
  JEXKM_ELEMENT_KEY_SIZE = 22,   /**< In bits. */
  JEXKM_ELEMENT_PUBLIC_KEY = 23, /**< The bytes of subjectPublicKey. */

  JEXKM_ELEMENT_CRL = 30, /**< DER. */
  JEXKM_ELEMENT_THIS_UPDATE = 31,
  JEXKM_ELEMENT_NEXT_UPDATE = 32,           /**< Only if the CRL has one. */
  JEXKM_ELEMENT_REVOKED_SERIAL_NUMBER = 33, /**< Hexadecimal text; one element for each entry. */

  JEXKM_ELEMENT_RSA_PUBLIC_KEY = 1000,  /**< DER of a PKCS#1 RSAPublicKey. */
  JEXKM_ELEMENT_PRIVATE_KEY = 1002,     /**< The privateKey octets of element 1003. */
  JEXKM_ELEMENT_PRIVATE_KEY_INFO = 1003 /**< DER of the PKCS#8 PrivateKeyInfo, in the clear. */
};

/**
 * Lists the elements of a DER certificate, SubjectPublicKeyInfo, RSAPublicKey or CRL. Other bytes give
 * JEXKM_OK and an empty array.
 *
 * @param[out] attributes  Release with JEXKM_FreeItemAttributes(), also when `*count` is 0.
 * @return JEXKM_OK or JEXKM_ERR_NULL_PARAMETER (also for derLen 0).
 */
int JEXKM_ExtractAttributesFromEncoding(const unsigned char* der, uint32_t derLen,
                                        JEXKM_ItemAttribute** attributes, uint32_t* count);

/**
 * Lists the elements of a stored certificate, with or without a key.
 *
 * @param[out] attributes  Release with JEXKM_FreeItemAttributes(). JEXKM_ERR_UNKNOWN can come with an array:
 * the elements before a malformed field.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_INVALID_DB_HANDLE or JEXKM_ERR_KEY_GET_BY_LABEL (also
 * for the label of a secret key).
 */
int JEXKM_ExtractCertItemAttributes(JEXKM_DB_HANDLE handle, const char* label,
                                    JEXKM_ItemAttribute** attributes, uint32_t* count);

/**
 * As JEXKM_ExtractCertItemAttributes() for a certificate with its key, and adds the private key in the clear
 * as elements 1003 and 1002.
 *
 * @return Also JEXKM_ERR_CRYPTO for a key that cannot leave its token.
 */
int JEXKM_ExtractKeyItemAttributes(JEXKM_DB_HANDLE handle, const char* label,
                                   JEXKM_ItemAttribute** attributes, uint32_t* count);

JEXKM_END_DECLS

#endif
