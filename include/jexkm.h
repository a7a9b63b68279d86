/*
 * Keys and certificates in key databases, PKCS#12 files and PKCS#11 tokens.
 *
 * Include this header, link with -ljex8km_64, and call JEXKM_Init() first. Any thread may call any function,
 * but JEXKM_CleanAll() only while no other thread is inside the library.
 * Texts are zero-terminated UTF-8. What a function hands out is the caller's, to be released with the
 * function that its description names.
 */
#ifndef JEXKM_H
#define JEXKM_H

#include "jexkm/certificates.h"
#include "jexkm/elements.h"
#include "jexkm/errors.h"
#include "jexkm/extensions.h"
#include "jexkm/issuing.h"
#include "jexkm/items.h"
#include "jexkm/keydb.h"
#include "jexkm/keyring.h"
#include "jexkm/ldap.h"
#include "jexkm/provider.h"
#include "jexkm/records.h"
#include "jexkm/runtime.h"
#include "jexkm/transfer.h"
#include "jexkm/types.h"
#include "jexkm/validation.h"

#endif
