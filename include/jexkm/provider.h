/* The cryptographic provider and FIPS mode. */
#ifndef JEXKM_PROVIDER_H
#define JEXKM_PROVIDER_H

#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/** JEXKM_CryptoInfo.fipsMode. Every value but JEXKM_FIPS_ON means off. */
enum { JEXKM_FIPS_OFF = 0, JEXKM_FIPS_ON = 1 };

/** JEXKM_CryptoInfo.provider. All three offer the same algorithms. */
enum { JEXKM_PROVIDER_DEFAULT = 0, JEXKM_PROVIDER_BSAFE = 1, JEXKM_PROVIDER_NOX = 2 };

typedef struct JEXKM_CryptoInfo {
  uint8_t fipsMode;
  uint8_t provider;
} JEXKM_CryptoInfo;

/**
 * Chooses the provider for the whole process, best before JEXKM_Init(). Databases that are open keep the one
 * they were opened with.
 *
 * FIPS mode refuses MD2, MD5, single DES, RC2, and the generation of RSA, DSA and Diffie-Hellman keys under
 * 2048 bits. It is a policy, not a validated module, and it reaches neither tokens nor the opening of a
 * PKCS#12 file, whatever protects the file.
 *
 * @return JEXKM_OK; JEXKM_ERR_PARAMETER for NULL or an unknown provider, or JEXKM_ERR_FIPS_CONFLICT_SETTING
 * for FIPS mode with BSAFE, which change nothing; or JEXKM_ERR_FIPS_NOT_SUPPORTED or the code of the
 *         provider's failure, after which there is no cryptography until a choice succeeds.
 */
int JEXKM_SetCryptoInfo(const JEXKM_CryptoInfo* info);

/**
 * Switches FIPS mode on (non-zero) or off, as JEXKM_SetCryptoInfo() with JEXKM_PROVIDER_NOX does and with its
 * codes. Asking again for the mode that is in force does nothing.
 */
int JEXKM_SetFIPSOn(int on);

/** The number of a key algorithm. The numbers in use are 1, 2 and 4 to 7. */
typedef int JEXKM_CryptoAlgorithm;

/** Whether a key recovery block may be made for keys of an algorithm: never, so the answer is 0. */
int JEXKM_IsKRBGenerationAllowed(JEXKM_CryptoAlgorithm alg);

#define JEXKM_UNLIMITED_KEY_SIZE UINT32_C(0xFFFFFFFF)

/** The largest key size that policy allows: JEXKM_UNLIMITED_KEY_SIZE, or 0 for a number that is not in use.
 */
uint32_t JEXKM_GetMaxCryptoKeySize(JEXKM_CryptoAlgorithm alg);

JEXKM_END_DECLS

#endif
