/* The result codes. */
#ifndef JEXKM_ERRORS_H
#define JEXKM_ERRORS_H

#include "jexkm/types.h"

/**
 * Every result code with its number. Each name is a constant of type int.
 *
 * Besides the codes that its description lists, a function can answer JEXKM_ERR_MEMORY_ALLOCATE, the code of
 * a failure of the database or the cryptography beneath it, or JEXKM_ERR_UNKNOWN.
 */
#define JEXKM_RESULT_CODES(X)                                      \
  X(JEXKM_OK, 0)                                                   \
  X(JEXKM_ERR_UNKNOWN, 1)                                          \
  X(JEXKM_ERR_ASN, 2)                                              \
  X(JEXKM_ERR_ASN_INITIALIZATION, 3)                               \
  X(JEXKM_ERR_ASN_PARAMETER, 4)                                    \
  X(JEXKM_ERR_DATABASE, 5)                                         \
  X(JEXKM_ERR_DATABASE_OPEN, 6)                                    \
  X(JEXKM_ERR_DATABASE_RE_OPEN, 7)                                 \
  X(JEXKM_ERR_DATABASE_CREATE, 8)                                  \
  X(JEXKM_ERR_DATABASE_ALREADY_EXISTS, 9)                          \
  X(JEXKM_ERR_DATABASE_DELETE, 10)                                 \
  X(JEXKM_ERR_DATABASE_NOT_OPENED, 11)                             \
  X(JEXKM_ERR_DATABASE_READ, 12)                                   \
  X(JEXKM_ERR_DATABASE_WRITE, 13)                                  \
  X(JEXKM_ERR_DATABASE_VALIDATION, 14)                             \
  X(JEXKM_ERR_DATABASE_INVALID_VERSION, 15)                        \
  X(JEXKM_ERR_DATABASE_INVALID_PASSWORD, 16)                       \
  X(JEXKM_ERR_DATABASE_INVALID_FILE_TYPE, 17)                      \
  X(JEXKM_ERR_DATABASE_CORRUPTION, 18)                             \
  X(JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION, 19)                    \
  X(JEXKM_ERR_DATABASE_KEY_INTEGRITY, 20)                          \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY, 21)                          \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY_RECORD_ID, 22)                \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL, 23)                    \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY_SIGNATURE, 24)                \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE, 25)     \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY_ISSUER_AND_SERIAL_NUMBER, 26) \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY_SUBJECT_PUBLIC_KEY_INFO, 27)  \
  X(JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CRL, 28)             \
  X(JEXKM_ERR_DATABASE_DUPLICATE_LABEL, 29)                        \
  X(JEXKM_ERR_DATABASE_PASSWORD_ENCRYPTION, 30)                    \
  X(JEXKM_ERR_DATABASE_LDAP, 31)                                   \
  X(JEXKM_ERR_CRYPTO, 32)                                          \
  X(JEXKM_ERR_CRYPTO_ENGINE, 33)                                   \
  X(JEXKM_ERR_CRYPTO_ALGORITHM, 34)                                \
  X(JEXKM_ERR_CRYPTO_SIGN, 35)                                     \
  X(JEXKM_ERR_CRYPTO_VERIFY, 36)                                   \
  X(JEXKM_ERR_CRYPTO_DIGEST, 37)                                   \
  X(JEXKM_ERR_CRYPTO_PARAMETER, 38)                                \
  X(JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM, 39)                    \
  X(JEXKM_ERR_CRYPTO_INPUT_GREATER_THAN_MODULUS, 40)               \
  X(JEXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE, 41)                 \
  X(JEXKM_ERR_VALIDATION, 42)                                      \
  X(JEXKM_ERR_VALIDATION_KEY, 43)                                  \
  X(JEXKM_ERR_VALIDATION_DUPLICATE_EXTENSIONS, 44)                 \
  X(JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION, 45)                    \
  X(JEXKM_ERR_VALIDATION_KEY_EXTENSIONS_REQUIRED, 46)              \
  X(JEXKM_ERR_VALIDATION_KEY_VALIDITY, 47)                         \
  X(JEXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD, 48)                  \
  X(JEXKM_ERR_VALIDATION_KEY_VALIDITY_PRIVATE_KEY_USAGE, 49)       \
  X(JEXKM_ERR_VALIDATION_KEY_ISSUER_NOT_FOUND, 50)                 \
  X(JEXKM_ERR_VALIDATION_KEY_MISSING_REQUIRED_EXTENSIONS, 51)      \
  X(JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS, 52)                \
  X(JEXKM_ERR_VALIDATION_KEY_SIGNATURE, 53)                        \
  X(JEXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED, 54)             \
  X(JEXKM_ERR_VALIDATION_KEY_IS_REVOKED, 55)                       \
  X(JEXKM_ERR_VALIDATION_KEY_AUTHORITY_KEY_IDENTIFIER, 56)         \
  X(JEXKM_ERR_VALIDATION_KEY_PRIVATE_KEY_USAGE_PERIOD, 57)         \
  X(JEXKM_ERR_VALIDATION_SUBJECT_ALTERNATIVE_NAME, 58)             \
  X(JEXKM_ERR_VALIDATION_ISSUER_ALTERNATIVE_NAME, 59)              \
  X(JEXKM_ERR_VALIDATION_KEY_USAGE, 60)                            \
  X(JEXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION, 61)       \
  X(JEXKM_ERR_VALIDATION_KEY_PAIR, 62)                             \
  X(JEXKM_ERR_VALIDATION_CRL, 63)                                  \
  X(JEXKM_ERR_MUTEX, 64)                                           \
  X(JEXKM_ERR_PARAMETER, 65)                                       \
  X(JEXKM_ERR_NULL_PARAMETER, 66)                                  \
  X(JEXKM_ERR_NUMBER_SIZE, 67)                                     \
  X(JEXKM_ERR_OLD_PASSWORD, 68)                                    \
  X(JEXKM_ERR_NEW_PASSWORD, 69)                                    \
  X(JEXKM_ERR_PASSWORD_EXPIRATION_TIME, 70)                        \
  X(JEXKM_ERR_THREAD, 71)                                          \
  X(JEXKM_ERR_THREAD_CREATE, 72)                                   \
  X(JEXKM_ERR_THREAD_WAIT_FOR_EXIT, 73)                            \
  X(JEXKM_ERR_IO, 74)                                              \
  X(JEXKM_ERR_LOAD, 75)                                            \
  X(JEXKM_ERR_PKCS11, 76)                                          \
  X(JEXKM_ERR_NOT_INITIALIZED, 77)                                 \
  X(JEXKM_ERR_DB_TABLE_CORRUPTED, 78)                              \
  X(JEXKM_ERR_MEMORY_ALLOCATE, 79)                                 \
  X(JEXKM_ERR_UNSUPPORTED_OPTION, 80)                              \
  X(JEXKM_ERR_GET_TIME, 81)                                        \
  X(JEXKM_ERR_CREATE_MUTEX, 82)                                    \
  X(JEXKM_ERR_CMDCAT_OPEN, 83)                                     \
  X(JEXKM_ERR_ERRCAT_OPEN, 84)                                     \
  X(JEXKM_ERR_FILENAME_NULL, 85)                                   \
  X(JEXKM_ERR_FILE_OPEN, 86)                                       \
  X(JEXKM_ERR_FILE_OPEN_TO_READ, 87)                               \
  X(JEXKM_ERR_FILE_OPEN_TO_WRITE, 88)                              \
  X(JEXKM_ERR_FILE_OPEN_NOT_EXIST, 89)                             \
  X(JEXKM_ERR_FILE_OPEN_NOT_ALLOWED, 90)                           \
  X(JEXKM_ERR_FILE_WRITE, 91)                                      \
  X(JEXKM_ERR_FILE_REMOVE, 92)                                     \
  X(JEXKM_ERR_BASE64_INVALID_DATA, 93)                             \
  X(JEXKM_ERR_BASE64_INVALID_MSGTYPE, 94)                          \
  X(JEXKM_ERR_BASE64_ENCODING, 95)                                 \
  X(JEXKM_ERR_BASE64_DECODING, 96)                                 \
  X(JEXKM_ERR_DN_TAG_NULL, 97)                                     \
  X(JEXKM_ERR_DN_CN_NULL, 98)                                      \
  X(JEXKM_ERR_DN_C_NULL, 99)                                       \
  X(JEXKM_ERR_INVALID_DB_HANDLE, 100)                              \
  X(JEXKM_ERR_KEYDB_NOT_EXIST, 101)                                \
  X(JEXKM_ERR_KEYPAIRDB_NOT_EXIST, 102)                            \
  X(JEXKM_ERR_PWDFILE_NOT_EXIST, 103)                              \
  X(JEXKM_ERR_PASSWORD_CHANGE_MATCH, 104)                          \
  X(JEXKM_ERR_KEYDB_NULL, 105)                                     \
  X(JEXKM_ERR_REQKEYDB_NULL, 106)                                  \
  X(JEXKM_ERR_KEYDB_TRUSTCA_NULL, 107)                             \
  X(JEXKM_ERR_REQKEY_FOR_CERT_NULL, 108)                           \
  X(JEXKM_ERR_KEYDB_PRIVATE_KEY_NULL, 109)                         \
  X(JEXKM_ERR_KEYDB_DEFAULT_KEY_NULL, 110)                         \
  X(JEXKM_ERR_KEYREC_PRIVATE_KEY_NULL, 111)                        \
  X(JEXKM_ERR_KEYREC_CERTIFICATE_NULL, 112)                        \
  X(JEXKM_ERR_CRLS_NULL, 113)                                      \
  X(JEXKM_ERR_INVALID_KEYDB_NAME, 114)                             \
  X(JEXKM_ERR_UNDEFINED_KEY_TYPE, 115)                             \
  X(JEXKM_ERR_INVALID_DN_INPUT, 116)                               \
  X(JEXKM_ERR_KEY_GET_BY_LABEL, 117)                               \
  X(JEXKM_ERR_LABEL_LIST_CORRUPT, 118)                             \
  X(JEXKM_ERR_INVALID_PKCS12_DATA, 119)                            \
  X(JEXKM_ERR_PKCS12_PWD_CORRUPTION, 120)                          \
  X(JEXKM_ERR_EXPORT_TYPE, 121)                                    \
  X(JEXKM_ERR_PBE_ALG_UNSUPPORT, 122)                              \
  X(JEXKM_ERR_KYR2KDB, 123)                                        \
  X(JEXKM_ERR_KDB2KYR, 124)                                        \
  X(JEXKM_ERR_ISSUING_CERTIFICATE, 125)                            \
  X(JEXKM_ERR_FIND_ISSUER_CHAIN, 126)                              \
  X(JEXKM_ERR_WEBDB_DATA_BAD_FORMAT, 127)                          \
  X(JEXKM_ERR_WEBDB_NOTHING_TO_WRITE, 128)                         \
  X(JEXKM_ERR_EXPIRE_DAYS_TOO_LARGE, 129)                          \
  X(JEXKM_ERR_PWD_TOO_SHORT, 130)                                  \
  X(JEXKM_ERR_PWD_NO_NUMBER, 131)                                  \
  X(JEXKM_ERR_PWD_NO_CONTROL_KEY, 132)                             \
  X(JEXKM_ERR_SIGNATURE_ALGORITHM, 133)                            \
  X(JEXKM_ERR_INVALID_DATABASE_TYPE, 134)                          \
  X(JEXKM_ERR_SECONDARY_KEYDB_TO_OTHER, 135)                       \
  X(JEXKM_ERR_NO_SECONDARY_KEYDB, 136)                             \
  X(JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST, 137)            \
  X(JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_REQUIRED, 138)          \
  X(JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_NOT_REQUIRED, 139)      \
  X(JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED, 140)         \
  X(JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_NOT_SUPPORT, 141)                \
  X(JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED, 142)            \
  X(JEXKM_ERR_LDAP_USER_NOT_FOUND, 143)                            \
  X(JEXKM_ERR_LDAP_INVALID_PASSWORD, 144)                          \
  X(JEXKM_ERR_LDAP_QUERY_ENTRY_FAILED, 145)                        \
  X(JEXKM_ERR_INVALID_CERT_CHAIN, 146)                             \
  X(JEXKM_ERR_CERT_ROOT_NOT_TRUSTED, 147)                          \
  X(JEXKM_ERR_CERT_REVOKED, 148)                                   \
  X(JEXKM_ERR_CRYPTOGRAPHIC_OBJECT_FUNCTION_FAILED, 149)           \
  X(JEXKM_ERR_NO_AVAILABLE_CRL_DATASOURCE, 150)                    \
  X(JEXKM_ERR_NO_TOKEN_PRESENT, 151)                               \
  X(JEXKM_ERR_FIPS_NOT_SUPPORTED, 152)                             \
  X(JEXKM_ERR_FIPS_CONFLICT_SETTING, 153)                          \
  X(JEXKM_ERR_PASSWORD_STRENGTH_FAILED, 154)                       \
  X(JEXKM_ERR_DATABASE_BUSY, 155)                                  \
  X(JEXKM_ERR_PATHLENGTH_WITH_NONCA, 156)                          \
  X(JEXKM_ERR_UNRECOGNIZED_DISTRIBUTION_POINT, 157)                \
  X(JEXKM_ERR_NAME_CHAINING_FAILED, 158)                           \
  X(JEXKM_ERR_CERT_NOT_IN_CHAIN, 159)                              \
  X(JEXKM_ERR_VER_EXCLUDES_CRIT_EXTNS, 160)                        \
  X(JEXKM_ERR_MISSING_ISSUING_DIST_POINT_NAME, 161)                \
  X(JEXKM_ERR_DIST_PTS_DONT_MATCH, 162)                            \
  X(JEXKM_ERR_NULL_CA_SUBJECT, 163)                                \
  X(JEXKM_ERR_NAMES_DONT_CHAIN, 164)                               \
  X(JEXKM_ERR_MISSING_SUBJECTALTNAME, 165)                         \
  X(JEXKM_ERR_UNIQUEID_MISMATCH, 166)                              \
  X(JEXKM_ERR_NAME_NOT_PERMITTED, 167)                             \
  X(JEXKM_ERR_NAME_EXCLUDED, 168)                                  \
  X(JEXKM_ERR_NAME_CONSTRAINTS_NOT_CRITICAL, 169)                  \
  X(JEXKM_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO, 170)                  \
  X(JEXKM_ERR_NAME_CONSTRAINTS_MAX_PRESENT, 171)                   \
  X(JEXKM_ERR_UNSUPPORTED_NAME_CONSTRAINT, 172)                    \
  X(JEXKM_ERR_EMPTY_POLICY_CONSTRAINTS, 173)                       \
  X(JEXKM_ERR_BAD_CERT_POLICIES, 174)                              \
  X(JEXKM_ERR_CERT_POLICIES_NOT_ACCEPTABLE, 175)                   \
  X(JEXKM_ERR_BAD_ACCEPTABLE_POLICIES, 176)                        \
  X(JEXKM_ERR_POLICY_MAPPINGS_CRITICAL, 177)                       \
  X(JEXKM_ERR_INVALID_CERT_DATE, 178)

#ifdef __cplusplus
/* Turns one entry of the list into one definition: X(JEXKM_ERR_ASN, 2) becomes static const int
   JEXKM_ERR_ASN = 2; with its semicolon. In C++ such a constant is a constant expression, fit for
   a case label or an array bound, and being static it can be defined in every source file that
   includes this header without a clash at link time. In C a const int is no constant expression,
   so the other branch makes enumerators, which have type int there as well. Names and numbers are
   the same in both languages. */
#define JEXKM_DEFINE_CODE(name, number) static const int name = number;
/* The list takes the name of a macro and applies it to each entry, so one table serves both
   branches, and other code can pass a macro of its own, for example to pair numbers with names.
   The helper macro is undefined afterwards, but the list stays available. The numbers run from 0
   to 178 without a gap. They are compiled into callers, so a new code belongs at the end with the
   next number, here 179; renumbering would change what an already built program understands. The
   entry before it then needs a comma-free line ending in a backslash, or the macro stops there.
   The compiler does not object to two names with one number. */
JEXKM_RESULT_CODES(JEXKM_DEFINE_CODE)
#else
#define JEXKM_DEFINE_CODE(name, number) name = number,
enum { JEXKM_RESULT_CODES(JEXKM_DEFINE_CODE) };
#endif
#undef JEXKM_DEFINE_CODE

/* This macro is not defined here and comes in through jexkm/types.h, the one header included
   above, so that include has to stay ahead of it. The constants are kept outside the pair, which
   encloses the function declaration alone. */
JEXKM_BEGIN_DECLS

/**
 * Names a result code.
 *
 * @return The constant's name, such as "JEXKM_OK", or "?" for any other number. Never to be released.
 */
const char* JEXKM_strerror(int code);

/* Ends the section opened above. A function added to this header has to be declared before this
   line to be treated like JEXKM_strerror(). */
JEXKM_END_DECLS

#endif
