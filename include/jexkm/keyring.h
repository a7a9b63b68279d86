/*
 * The old key-ring file: converting it to and from a LYR key database, and asking whether a key ring, a
 * database or a token needs a password.
 *
 * A key ring protects its keys with single DES and its content with MD5. Treat the file as if it held the
 * keys in the clear. In FIPS mode both conversions give JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM.
 *
 * Both conversions carry certificates, keys, pending requests, CRLs, labels, trust and the password's expiry.
 * An expiry that has passed becomes 60 days from now. The format has no default flag: the first certificate
 * of a key ring is the default if it has a key.
 */
#ifndef JEXKM_KEYRING_H
#define JEXKM_KEYRING_H

#include "jexkm/keydb.h"

JEXKM_BEGIN_DECLS

/**
 * Writes the content of a LYR key database, which is only read, as a key ring with mode 0600. An existing
 * file is replaced; any failure leaves it as it was. One whose folder takes no new file is written in place,
 * and only a failing device may then leave it damaged. It is never written into another user's file, nor
 * through their link (JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION). Of a pending request only the subject and the
 * key are kept, and an expiry after January 2038 reads back as one that has passed.
 *
 * The format has no place for a key without a certificate: it is written as a pending request whose subject
 * is the empty name, and JEXKM_Kyr2Kdb() brings it back as a key without a certificate, as it does a record
 * with no subject at all, which is how earlier releases wrote it. Other readers, earlier releases among them,
 * see a pending request with an empty subject. They need the public key beside it, which is written for RSA,
 * DSA and EC keys only, so they refuse the whole ring if it holds a key of another kind without a
 * certificate.
 *
 * An item that the format cannot hold, or a key that is not that of its certificate or request, which
 * JEXKM_Kyr2Kdb() would refuse, fails the call before anything is written, and the trace names it.
 *
 * @param kdbPwd  May have expired. If it has more than 128 bytes and fails, it is tried again cut to 128.
 * @param kyrPwd  Cut to 128 bytes; may be empty.
 * @return JEXKM_OK; JEXKM_ERR_NULL_PARAMETER; JEXKM_ERR_NOT_INITIALIZED;
 *   JEXKM_ERR_PARAMETER when kyrFile, by any name or link, is the key database or a companion of it (".rdb",
 *     ".crl" or ".sth"), which are then left alone;
 *   JEXKM_ERR_KEYDB_NOT_EXIST, JEXKM_ERR_DATABASE_INVALID_FILE_TYPE or JEXKM_ERR_DATABASE_INVALID_PASSWORD;
 *   JEXKM_ERR_DATABASE_CORRUPTION, also for a damaged ".rdb" or ".crl";
 *   JEXKM_ERR_DATABASE_OPEN when the database stays busy;
 *   JEXKM_ERR_VALIDATION_KEY_PAIR for a key that is not that of its certificate or request;
 *   JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION when the key ring cannot be created;
 *   JEXKM_ERR_FILE_WRITE when it cannot be written, or an item needs a record of more than 8,000 bytes.
 */
int JEXKM_Kdb2Kyr(const char* kdbFile, const char* kdbPwd, const char* kyrFile, const char* kyrPwd);

/**
 * Creates a LYR key database, without built-in CAs, from a key ring, which is only read. Nothing is
 * validated, and requests are signed anew. A key without a certificate whose subject is empty, or the empty
 * name, is a key without a certificate, not a request. A certificate that is listed twice is taken once: the
 * last with a key, or else the last.
 *
 * WARNING: of different certificates under one label only the last is taken, and the call succeeds without
 * the keys of the others. Keep the key ring until you have seen your keys in the database.
 *
 * A key ring that cannot be read, or holds a key that is not its certificate's, its request's or that of the
 * public key beside it, creates nothing. A later failure leaves the new database with the items that came
 * before it: certificates, then requests, then keys without a certificate, then CRLs. Lack of memory or a
 * failed write leaves none.
 *
 * The keys of a ring may together ask for no more key derivation than one PBKDF2-HMAC-SHA256 of 10,000,000
 * iterations and, for each key, what the ring's scheme costs at 10,000 iterations, and each key alone for no
 * more than the first; a ring that asks for more is refused before anything is derived. Each key is derived
 * once, whether or not the database's password is the ring's.
 *
 * @param kyrPwd  Cut to 128 bytes. If that fails, its first 8 and then its first 32 bytes are tried.
 * @return JEXKM_OK; JEXKM_ERR_NULL_PARAMETER; JEXKM_ERR_NOT_INITIALIZED;
 *   JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION for a wrong password or a key ring that cannot be opened, and,
 *     since the last password tried decides, for a damaged one whose password has more than 8 bytes;
 *   JEXKM_ERR_IO or JEXKM_ERR_WEBDB_DATA_BAD_FORMAT for one that is damaged or cut short;
 *   JEXKM_ERR_PARAMETER or JEXKM_ERR_ASN for a malformed record of a certificate;
 *   JEXKM_ERR_DATABASE_INVALID_PASSWORD for a key that does not decrypt;
 *   JEXKM_ERR_CRYPTO_ALGORITHM for keys that ask for too much key derivation;
 *   JEXKM_ERR_VALIDATION_KEY_PAIR for a key that is not that of its certificate, request or public key;
 *   the codes of JEXKM_CreateNewKeyDb(), such as JEXKM_ERR_DATABASE_ALREADY_EXISTS;
 *   JEXKM_ERR_INVALID_DB_HANDLE when kdbFile has the extension of a PKCS#12 file;
 *   JEXKM_ERR_UNKNOWN for a request or CRL that the database refuses, as for a label that is taken.
 */
int JEXKM_Kyr2Kdb(const char* kyrFile, const char* kyrPwd, const char* kdbFile, const char* kdbPwd);

/**
 * Tells whether a store needs a password. A file does unless it opens with the empty one, so a damaged file
 * does too; a token does if it asks for a login.
 *
 * @param descriptor     Only its kind and its names are read.
 * @param[out] required  Left alone when the file does not exist.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_KEYDB_NOT_EXIST, or the code of a failure to find the
 *   token.
 */
int JEXKM_IsPasswordRequired(const JEXKM_KeyStoreDescriptor* descriptor, bool* required);

JEXKM_END_DECLS

#endif
