/* What every header of the interface needs. */
#ifndef JEXKM_TYPES_H
#define JEXKM_TYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define JEXKM_BEGIN_DECLS extern "C" {
#define JEXKM_END_DECLS }
#else
#define JEXKM_BEGIN_DECLS
#define JEXKM_END_DECLS
#endif

/**
 * An open key database, PKCS#12 file, in-memory database or token; never 0. Calls on one handle take turns,
 * and calls on different handles run in parallel.
 */
typedef uint32_t JEXKM_DB_HANDLE;

#endif
