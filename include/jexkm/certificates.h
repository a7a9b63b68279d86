/*
 * Questions about a DER certificate that need no database.
 *
 * Each function answers JEXKM_ERR_ASN for bytes that are no certificate, and for a certificate whose EC key
 * does not name its curve.
 */
#ifndef JEXKM_CERTIFICATES_H
#define JEXKM_CERTIFICATES_H

#include "jexkm/records.h"
#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/**
 * Takes a certificate apart. It is not validated.
 *
 * In the fields of a name, values of one type are joined by " + " within an RDN and by ", " between RDNs. A
 * value is copied byte for byte if it is a PrintableString, TeletexString, IA5String or UTF8String. Any other
 * string, and one in which more than zeros follows a zero byte, is given as the hexadecimal text of its DER.
 *
 * @param[out] certItem  Untouched on failure; release with JEXKM_FreeCertItem().
 * @return JEXKM_OK, JEXKM_ERR_ASN or JEXKM_ERR_NULL_PARAMETER.
 */
int JEXKM_ExtractCertItem(const unsigned char* der, uint32_t derLen, JEXKM_CertItem** certItem);

/**
 * Tells whether a certificate names itself as its issuer and is signed by its own key. That makes it no more
 * trustworthy: anyone can make such a certificate.
 *
 * @param[out] isSelfSigned  False on failure, and untouched on JEXKM_ERR_NULL_PARAMETER.
 * @return JEXKM_OK, JEXKM_ERR_ASN, JEXKM_ERR_NULL_PARAMETER (also for derLen 0) or JEXKM_ERR_NOT_INITIALIZED.
 */
int JEXKM_IsSelfSignedCert(const unsigned char* der, uint32_t derLen, bool* isSelfSigned);

/**
 * Copies the part of a certificate that its signature covers, the TBSCertificate.
 *
 * @param[out] tbs  NULL on failure, and untouched on JEXKM_ERR_NULL_PARAMETER; release with JEXKM_Free().
 * @return JEXKM_OK, JEXKM_ERR_ASN or JEXKM_ERR_NULL_PARAMETER.
 */
int JEXKM_GetUnsignedCertFromCert(const unsigned char* der, uint32_t derLen, unsigned char** tbs,
                                  uint32_t* tbsLen);

JEXKM_END_DECLS

#endif
