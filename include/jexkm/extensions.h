/* Extensions for new certificates, requests and CRLs, described in text. */
#ifndef JEXKM_EXTENSIONS_H
#define JEXKM_EXTENSIONS_H

#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/**
 * The extensions that a caller asks for. The caller fills and owns the record; the library only reads it, and
 * only during the call. A text that is NULL or empty asks for nothing. Lists are split at commas and blanks.
 *
 * The extensions of `der` come first, then basicConstraints (critical), keyUsage, extendedKeyUsage,
 * certificatePolicies and subjectAltName. Ask for each only once: an extension that is both in `der` and in a
 * text is written twice, which RFC 5280 forbids.
 *
 * A text that is refused gives JEXKM_ERR_PARAMETER; but a purpose or policy that is neither a known word nor
 * an object identifier gives JEXKM_ERR_UNKNOWN, and a name that is not ASCII JEXKM_ERR_ASN.
 */
typedef struct JEXKM_CertExtensionsItem {
  const char* basicConstraintsCA;  /**< "true" or "false", in any case. */
  const char* subjectAltNameEmail; /**< A list of mail addresses, in ASCII. */
  const char* subjectAltNameIp;    /**< A list of IPv4 and IPv6 addresses. */
  const char* subjectAltNameDns;   /**< A list of DNS names, in ASCII. */
  /**
   * A list of digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement, keyCertSign,
   * cRLSign, encipherOnly and decipherOnly.
   */
  const char* keyUsage;
  /**
   * A list of serverAuth, clientAuth, codeSigning, emailProtection, timeStamping, ocspSigning,
   * SSLStepUpApproval, any, and dotted object identifiers, whose arcs must fit 32 bits.
   */
  const char* extendedKeyUsage;
  const char* certificatePolicies; /**< A list of dotted object identifiers and "any". */
  void* reserved;                  /**< Not read. */
  const uint8_t* der;              /**< The DER of a SEQUENCE OF Extension, or NULL. */
  uint32_t derLen;
} JEXKM_CertExtensionsItem;

JEXKM_END_DECLS

#endif
