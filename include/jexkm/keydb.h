/*
 * Key databases: creating, opening and removing them, their passwords, and the built-in CA certificates.
 *
 * A database is a LYR key database or a PKCS#12 file, on disk or as an image in memory. A LYR key database
 * "a.kdb" keeps its pending requests in "a.rdb" and its CRLs in "a.crl". Either kind may have its password
 * stashed in "a.sth". Handles and processes can share a file.
 *
 * Where a function says so, a password of more than 128 bytes that fails is tried again cut to 128 bytes.
 */
#ifndef JEXKM_KEYDB_H
#define JEXKM_KEYDB_H

#include "jexkm/records.h"
#include "jexkm/types.h"

/** Kinds of database. A strong one makes each guess at its password, and so each open, cost more. */
typedef int32_t JEXKM_KeystoreType;
enum {
  JEXKM_KEYSTORE_NONE = -1,   /**< No database. To a create it means JEXKM_KEYSTORE_LYR. */
  JEXKM_KEYSTORE_DEFAULT = 0, /**< To a create only: JEXKM_KEYSTORE_LYR. */
  JEXKM_KEYSTORE_LYR = 1,
  JEXKM_KEYSTORE_PKCS12 = 5,
  JEXKM_KEYSTORE_DEFAULT_STRONG = 7, /**< To a create only: JEXKM_KEYSTORE_LYR_STRONG. */
  JEXKM_KEYSTORE_LYR_STRONG = 8,
  JEXKM_KEYSTORE_PKCS12_STRONG = 9
};

/** The sets of built-in CA certificates. */
enum {
  JEXKM_CA_SET_DEFAULT = 1,   /**< Entrust, VeriSign and Thawte. */
  JEXKM_CA_SET_ADDITIONAL = 2 /**< DigiCert and Let's Encrypt. */
};

/** What a JEXKM_KeyStoreDescriptor names. Any other value means JEXKM_DESCRIPTOR_FILE. */
enum {
  JEXKM_DESCRIPTOR_FILE = 1, /**< A LYR key database or a PKCS#12 file. */
  JEXKM_DESCRIPTOR_TOKEN = 2,
  JEXKM_DESCRIPTOR_KEY_RING = 3 /**< Only JEXKM_IsPasswordRequired() tells it from a file. */
};

/** Names a file or a token. The caller fills it; the library only reads it. */
typedef struct JEXKM_KeyStoreDescriptor {
  int32_t kind;
  const char* fileName;   /**< Not for a token. */
  const char* moduleName; /**< For a token: the PKCS#11 module. */
  const char* tokenLabel; /**< For a token. */
  unsigned char reserved[240];
  const char* password; /**< The present password. */
  __extension__ union {
    const char* openMode;    /**< For an open: "rw", "ro" or NULL. */
    const char* newPassword; /**< For a change of password. */
  };
  __extension__ union {
    unsigned char useDefaultMode;  /**< For an open: non-zero opens read-write whatever openMode holds. */
    int64_t newPasswordExpireTime; /**< For a change of password. */
  };
} JEXKM_KeyStoreDescriptor;

JEXKM_BEGIN_DECLS

/* Creating and removing */

/**
 * Creates a database, with mode 0600, and opens it read-write. It never replaces a file, and a failure leaves
 * no file of its making.
 *
 * @param fileName          A name ending in ".p12" or ".pfx" makes a PKCS#12 file whatever dbType says.
 * @param password          Only that of a LYR key database may be empty.
 * @param expireTime        When the password of a LYR key database expires, in seconds since the epoch; 0 or
 *                          less for never.
 * @param insertDefaultCAs  Non-zero stores JEXKM_CA_SET_DEFAULT, as JEXKM_StoreCATrust() does.
 * @param fipsConnect       Makes no difference to the files, which use approved algorithms only.
 * @param[out] handle       0 on failure, and untouched if password is NULL; release with JEXKM_CloseKeyDb().
 * @return JEXKM_OK, JEXKM_ERR_DATABASE_ALREADY_EXISTS, JEXKM_ERR_EXPORT_TYPE (an unknown dbType),
 *         JEXKM_ERR_NULL_PARAMETER (also for an empty name or password) or JEXKM_ERR_NOT_INITIALIZED.
 */
int JEXKM_CreateNewKeyDbEx(const char* fileName, const char* password, long expireTime,
                           JEXKM_KeystoreType dbType, int insertDefaultCAs, int fipsConnect,
                           JEXKM_DB_HANDLE* handle);

/** JEXKM_CreateNewKeyDbEx() with JEXKM_KEYSTORE_LYR. The database trusts the default CAs. */
int JEXKM_CreateNewKeyDb(const char* fileName, const char* password, long expireTime,
                         JEXKM_DB_HANDLE* handle);

/** JEXKM_CreateNewKeyDb() with fipsConnect set. */
int JEXKM_CreateNewKeyDbFIPS(const char* fileName, const char* password, long expireTime,
                             JEXKM_DB_HANDLE* handle);

/**
 * Creates a database in memory. Its image, a PKCS#12 file, is read with JEXKM_attribute_get_buffer().
 *
 * @param dbType       Only whether it is a strong type counts.
 * @param[out] handle  0 on failure, and untouched if password is NULL; release with JEXKM_CloseKeyDb().
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER (also for an empty password) or JEXKM_ERR_NOT_INITIALIZED.
 */
int JEXKM_CreateNewKeyDbDataType(const char* password, int insertDefaultCAs, JEXKM_KeystoreType dbType,
                                 JEXKM_DB_HANDLE* handle);

/** JEXKM_CreateNewKeyDbDataType() with JEXKM_KEYSTORE_DEFAULT. */
int JEXKM_CreateNewKeyDbData(const char* password, int insertDefaultCAs, JEXKM_DB_HANDLE* handle);

/**
 * Removes a database, open or not, with its ".rdb", ".crl" and ".sth" files. While "a.kdb" exists those
 * belong to it, and removing another file such as "a.p12" leaves them. A file that is absent is no error.
 *
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER (also for an empty name), or JEXKM_ERR_DATABASE_DELETE when a
 *         file stays; the others are removed all the same.
 */
int JEXKM_RemoveKeyDb(const char* fileName);

/**
 * Names the stash file of a database, whether or not it exists.
 *
 * @param[out] name  Room for strlen(fileName) + 5 bytes; untouched on failure.
 * @return JEXKM_OK or JEXKM_ERR_NULL_PARAMETER.
 */
int JEXKM_GetKeyDbPwdStashFileName(const char* fileName, char* name);

/** As JEXKM_GetKeyDbPwdStashFileName(), for the file of CRLs. */
int JEXKM_GetCrlDbFileName(const char* fileName, char* name);

/** As JEXKM_GetKeyDbPwdStashFileName(), for the file of pending requests. */
int JEXKM_GetReqDbFileName(const char* fileName, char* name);

/* Opening and closing */

/**
 * Opens a database, whose kind is told from its content. Each open gives a handle of its own. A PKCS#12 file
 * opened read-only shows each certificate once, however often the file holds it. A LYR key database is not
 * read while a rollback journal or write-ahead log that is not ours, root's or the database owner's lies
 * beside one of its files ("a.kdb-journal", "a.rdb-wal"): JEXKM_ERR_DATABASE_OPEN, here or from the first
 * call that needs that file, and the files are left as they are.
 *
 * A PKCS#12 file from elsewhere has each of its keys decrypted once, here, and held from then on in memory:
 * its uses derive nothing more, and the file's own key is derived only for a first write. It is refused, in
 * either mode, when it asks for more key derivation than one PBKDF2-HMAC-SHA256 of 10,000,000 iterations for
 * one key, or for the whole file than that and 12,000,000 iterations for each KiB of the certificates, CRLs
 * and keys that it holds: before anything is derived for what lies in the clear, and for the keys in an
 * encrypted safe once it is open, before any key is derived.
 *
 * @param password     NULL for the stashed one; only a regular file is a stash, and nothing else at its name
 *                     is waited for. A long one is also tried cut to 128 bytes.
 * @param mode         "rw" or NULL for reading and writing, "ro" for reading only.
 * @param[out] handle  Meaningful only on success; release with JEXKM_CloseKeyDb().
 * @return JEXKM_OK, JEXKM_ERR_KEYDB_NOT_EXIST, JEXKM_ERR_DATABASE_INVALID_PASSWORD,
 *         JEXKM_ERR_PASSWORD_EXPIRATION_TIME, JEXKM_ERR_DATABASE_INVALID_FILE_TYPE,
 *         JEXKM_ERR_CRYPTO_ALGORITHM (a PKCS#12 file that asks for too much key derivation),
 *         JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM (one of its schemes unknown, or refused in FIPS mode),
 *         JEXKM_ERR_DATABASE_CORRUPTION (also for a PKCS#12 file without a MAC that encrypts something),
 *         JEXKM_ERR_DATABASE_BUSY (still locked after a pause of a second and a second attempt),
 *         JEXKM_ERR_DATABASE_OPEN, JEXKM_ERR_PARAMETER (the mode), JEXKM_ERR_NULL_PARAMETER (also for an
 *         empty name) or JEXKM_ERR_NOT_INITIALIZED.
 */
int JEXKM_OpenKeyDbMode(const char* fileName, const char* password, const char* mode,
                        JEXKM_DB_HANDLE* handle);

/** JEXKM_OpenKeyDbMode() with "rw". */
int JEXKM_OpenKeyDb(const char* fileName, const char* password, JEXKM_DB_HANDLE* handle);

/** JEXKM_OpenKeyDb() of the ".kdb" file to which a file of requests belongs. */
int JEXKM_OpenReqKeyDb(const char* fileName, const char* password, JEXKM_DB_HANDLE* handle);

/** Opens what the descriptor names: a token, or else a file as JEXKM_OpenKeyDbMode() does. */
int JEXKM_OpenKeyDbX(const JEXKM_KeyStoreDescriptor* descriptor, JEXKM_DB_HANDLE* handle);

/**
 * Opens a copy of a PKCS#12 or ".kdb" image; changes go to that copy, and an empty one opened "rw" starts a
 * new database. Otherwise as JEXKM_OpenKeyDbMode(), but the password must not be NULL, and is never cut.
 */
int JEXKM_OpenKeyDbData(const unsigned char* data, unsigned long length, const char* password,
                        const char* mode, JEXKM_DB_HANDLE* handle);

/**
 * Closes a handle; a call that another thread has under way on it still completes. As with a file descriptor,
 * a later open may be given the same value, so forget a handle once it is closed.
 *
 * @return JEXKM_OK, also for a handle that is not open, or JEXKM_ERR_INVALID_DB_HANDLE for 0.
 */
int JEXKM_CloseKeyDb(JEXKM_DB_HANDLE handle);

/**
 * @return The kind of an open database, or JEXKM_KEYSTORE_NONE. A token, and a database with a secondary
 *         attached, answer JEXKM_KEYSTORE_PKCS12.
 */
JEXKM_KeystoreType JEXKM_GetKeystoreType(JEXKM_DB_HANDLE handle);

/*
 * Tokens
 *
 * A PKCS#11 token is opened with JEXKM_OpenKeyDbX(), and is then a key database whose password is the user's
 * PIN. RSA and EC keys are generated on it, and DSA keys may be stored on it; any other kind of key gives
 * JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM. No private key comes out again, not even one that was imported:
 * its records have no `epki`, and an export gives JEXKM_ERR_CRYPTO.
 *
 * The calls that name a token answer:
 *
 *   JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED  the module is missing, is none, or does not start
 *   JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST     no token has exactly that label
 *   JEXKM_ERR_DATABASE_INVALID_PASSWORD               a wrong PIN, also while the token is open
 *   JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED     any other refusal, such as of a locked or too short PIN
 *
 * On an open token, an object that cannot be read or written gives
 * JEXKM_ERR_CRYPTOGRAPHIC_OBJECT_FUNCTION_FAILED. A token that cannot be written refuses a change with
 * JEXKM_ERR_DATABASE; but a call that makes a key makes it on the token first, and so answers with the
 * token's refusal of the key, such as JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM. FIPS mode does not apply to a
 * token.
 */

/**
 * Lists the labels of a module's tokens, in the order of its slots. One that cannot be read is listed as
 * "! Token Error !".
 *
 * @param moduleName      A file name, as for dlopen().
 * @param[out] labelList  NULL on failure; release with JEXKM_FreeLabelList().
 * @return JEXKM_OK, JEXKM_ERR_NO_TOKEN_PRESENT, JEXKM_ERR_NULL_PARAMETER or one of the codes above.
 */
int JEXKM_GetCryptoTokenLabelList(const char* moduleName, JEXKM_LabelList** labelList);

/* A second database behind the first */

/**
 * Makes the primary handle show the items of the secondary behind its own, until it is detached, even if the
 * secondary's handle is closed. New items go to the primary. A failure leaves both as they were.
 *
 * Detach one secondary before attaching another, or the primary goes on showing the items of the first.
 *
 * @return JEXKM_OK, JEXKM_ERR_INVALID_DB_HANDLE (also for equal handles), or
 * JEXKM_ERR_SECONDARY_KEYDB_TO_OTHER when the secondary is attached to another primary.
 */
int JEXKM_SetSecondaryKeyDb(JEXKM_DB_HANDLE primaryKeyDbHandle, JEXKM_DB_HANDLE secondaryKeyDbHandle);

/**
 * Detaches the secondary that was attached last.
 *
 * @return JEXKM_OK, JEXKM_ERR_INVALID_DB_HANDLE or JEXKM_ERR_NO_SECONDARY_KEYDB.
 */
int JEXKM_UnsetSecondaryKeyDb(JEXKM_DB_HANDLE primaryKeyDbHandle);

/* Passwords */

/**
 * Changes the password of a file, even an expired one, and the expiry time with it: both or neither. An
 * existing stash is given the new password, unless it belongs to a ".kdb" of the same base name beside
 * another file. Handles that are open on the file answer JEXKM_ERR_DATABASE_INVALID_PASSWORD from then on.
 *
 * @param oldPassword  NULL for the stashed one. A long one is also tried cut to 128 bytes.
 * @param expireTime   As for a create; it replaces the former time. A PKCS#12 file has none.
 * @return JEXKM_OK, JEXKM_ERR_NEW_PASSWORD (empty), a code of JEXKM_OpenKeyDbMode(), or JEXKM_ERR_FILE_WRITE,
 *         which means that the password was changed but the stash could not be written.
 */
int JEXKM_ChangeKeyDbPwd(const char* fileName, const char* oldPassword, const char* newPassword,
                         long expireTime);

/**
 * Changes the PIN of the token that the descriptor names, or else acts as JEXKM_ChangeKeyDbPwd(). This
 * process's open handles of the token must then be opened anew. A token without a PIN gives
 * JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_NOT_REQUIRED.
 */
int JEXKM_ChangeKeyDbPwdX(const JEXKM_KeyStoreDescriptor* descriptor);

/**
 * Tells when the password of a file expires, also after it has.
 *
 * @param password         NULL for the stashed one. A long one is also tried cut to 128 bytes.
 * @param[out] expireTime  Seconds since the epoch, or 0 or less for never; untouched on failure.
 * @return JEXKM_OK or a code of JEXKM_OpenKeyDbMode().
 */
int JEXKM_GetKeyDbPwdExpireTime(const char* fileName, const char* password, long* expireTime);

/**
 * Keeps a password, unchecked, in the stash file beside a database. Whoever can read that file can recover
 * the password: its mode, 0600, is its only protection. "a.kdb" and "a.p12" have one stash between them. It
 * is never written into another user's file, nor through their link (JEXKM_ERR_FILE_WRITE). A write that
 * fails, also in place where the folder takes no new file, leaves an existing stash as it was.
 *
 * @return JEXKM_OK, JEXKM_ERR_KEYDB_NOT_EXIST, JEXKM_ERR_FILE_WRITE or JEXKM_ERR_NULL_PARAMETER.
 */
int JEXKM_StashKeyDbPwd(const char* fileName, const char* password);

/** As JEXKM_StashKeyDbPwd(). There is one stash format, so the flag makes no difference. */
int JEXKM_StashKeyDbPwdEx(const char* fileName, const char* password, bool flag);

/**
 * Judges a password. A strong one has at least 14 characters, from at least three of: capitals, small
 * letters, digits, others. No other function insists on that.
 *
 * @return JEXKM_OK, also for NULL, or JEXKM_ERR_PASSWORD_STRENGTH_FAILED.
 */
int JEXKM_CheckPasswordStrength(const char* password);

/* Built-in CA certificates */

/**
 * Stores a set of built-in CA certificates as trusted items under fixed labels. Those that are not valid now,
 * or are already there under their labels, are skipped. When one fails, those before it stay.
 *
 * @return JEXKM_OK, JEXKM_ERR_PARAMETER (no such set), JEXKM_ERR_INVALID_DB_HANDLE,
 *         JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL (another item has one of the labels), the duplicate code of
 * a certificate that is stored under another label, or JEXKM_ERR_DATABASE (read-only).
 */
int JEXKM_StoreCATrust(JEXKM_DB_HANDLE handle, int set);

JEXKM_END_DECLS

#endif
