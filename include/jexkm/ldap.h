/*
 * LDAP directories as further sources of CRLs for a chain validator.
 *
 * Every validation reads the entries that are named as the chain's issuers: their certificateRevocationList
 * and deltaRevocationList, and for the certificate of a CA their authorityRevocationList too. Nothing is
 * cached. Only the server that the caller names is ever contacted: distribution points and referrals are not
 * followed, and ldap.conf, .ldaprc and the LDAP* variables have no say.
 *
 * An entry or attribute that is missing, or that the server hides from the bind name, means that there is no
 * CRL. Every other failure to read it refuses the chain with JEXKM_ERR_NO_AVAILABLE_CRL_DATASOURCE: a server
 * that is down, that takes over 10 seconds for a look-up, that refuses the bind or the issuer's name, or that
 * answers with a referral. The next validation tries again. Looking up the host's name takes as long as the
 * system's resolver allows.
 *
 * THE CONNECTION IS NOT ENCRYPTED. Whoever controls the network can read the bind password and withhold a
 * CRL, though not forge one.
 */
#ifndef JEXKM_LDAP_H
#define JEXKM_LDAP_H

#include "jexkm/types.h"
#include "jexkm/validation.h"

JEXKM_BEGIN_DECLS

/** A directory server with the name and password to bind with. */
typedef void* JEXKM_LDAP_HANDLE;

/** Protocol versions. Any other number, 2 included, also selects version 3. */
enum { JEXKM_LDAP_VERSION_2 = 20, JEXKM_LDAP_VERSION_3 = 30 };

/** Values of the status flag. */
enum { JEXKM_LDAP_CHECK_PASSED = 0, JEXKM_LDAP_CHECK_FAILED = 1 };

/**
 * Describes a directory, and checks it with a simple bind. A SERVER THAT IS OUT OF REACH STILL GIVES JEXKM_OK
 * and a handle, which works once the server is back: only the status flag tells.
 *
 * @param host  One name or address.
 * @param port  0 for 389.
 * @param bindDN, password  Both NULL or empty for anonymous access. A name without a password is refused. The
 *                          password is copied, and wiped when the directory is no longer in use.
 * @param version  A JEXKM_LDAP_VERSION_ number.
 * @param[out] ldapConnInfoHandle  NULL on failure; release with JEXKM_FreeLDAPConnInfo().
 * @param[out] statusFlag  JEXKM_LDAP_CHECK_FAILED when the server was out of reach or refused the bind.
 * @return JEXKM_OK; JEXKM_ERR_LDAP_INVALID_PASSWORD; JEXKM_ERR_LDAP_USER_NOT_FOUND where the server tells
 * that from a wrong password, as most do not; JEXKM_ERR_LDAP_QUERY_ENTRY_FAILED for any other refusal;
 *         JEXKM_ERR_PARAMETER for an empty host or an impossible port; or JEXKM_ERR_NULL_PARAMETER, which
 *         leaves the outputs untouched.
 */
int JEXKM_CreateLDAPConnInfo(const char* host, int port, const char* bindDN, const char* password,
                             int version, JEXKM_LDAP_HANDLE* ldapConnInfoHandle, uint32_t* statusFlag);

/** As JEXKM_CreateLDAPConnInfo(). `extra` has no effect, and may be NULL. */
int JEXKM_CreateLDAPConnInfoEx(const char* host, int port, const char* bindDN, const char* password,
                               const char* extra, int version, JEXKM_LDAP_HANDLE* ldapConnInfoHandle,
                               uint32_t* statusFlag);

/**
 * Releases the handle, if any, and sets the variable to NULL. Validators that it was inserted into go on
 * using the directory.
 */
void JEXKM_FreeLDAPConnInfo(JEXKM_LDAP_HANDLE* ldapConnInfoHandle);

/**
 * Makes a database's set-up consult the directory as well as its own CRLs, in the place of any directory
 * inserted before. An initial policy must be set again afterwards. One directory may serve any number of
 * databases and threads.
 *
 * THE DIRECTORY GOES WITH THE SET-UP, which a change to the store drops (see validation.h). Create the
 * validator and insert the directory anew after every such change.
 *
 * @return JEXKM_OK, or JEXKM_ERR_NULL_PARAMETER, also when the database is closed or has no set-up.
 */
int JEXKM_InsertLDAPConnInfo(JEXKM_CERTVAL_HANDLE certValHandle, JEXKM_LDAP_HANDLE ldapConnInfoHandle);

JEXKM_END_DECLS

#endif
