/* Start-up and clean-up, tracing, memory, Base64 and small services. */
#ifndef JEXKM_RUNTIME_H
#define JEXKM_RUNTIME_H

#include "jexkm/types.h"

JEXKM_BEGIN_DECLS

/** The version block: lines of a name, a colon and a value. "FileVersion:" gives the library's version. */
extern const char jexkm_SCCSInfo[];

/** The legal notice. */
extern const char jexkm_LegalNotice[];

/**
 * Makes the library ready. It attaches the software provider unless JEXKM_SetCryptoInfo() or
 * JEXKM_SetFIPSOn() has chosen one, and starts the trace if the environment variable JEXKM_TRACE_FILE names a
 * file. After the first success, further calls do nothing.
 *
 * @return JEXKM_OK, JEXKM_ERR_CREATE_MUTEX, or the code of the provider's failure; then it may be tried
 * again.
 */
int JEXKM_Init(void);

/**
 * Closes every open database, whose handles become invalid. Call it only while no other thread is inside the
 * library. The provider and the trace stay as they are, and the library remains usable.
 */
void JEXKM_CleanAll(void);

/** The `level` of JEXKM_StartTrace(). */
enum {
  JEXKM_TRACE_LEVEL_DEFAULT = 0, /**< Everything if `flags` is 0, otherwise nothing. */
  JEXKM_TRACE_LEVEL_ENTRY = 1,   /**< Function entries. */
  JEXKM_TRACE_LEVEL_EXIT = 2,    /**< Function exits. */
  JEXKM_TRACE_LEVEL_ALL = 3,     /**< Entries, exits and details. */
  JEXKM_TRACE_LEVEL_DEBUG = 8    /**< The developers' debug log, which also needs their tag. */
};

/** The `flags` of JEXKM_StartTrace(), which choose whose records are written; 0 means everyone's. */
enum {
  JEXKM_TRACE_COMPANION = 0x800,      /**< The companion library's. */
  JEXKM_TRACE_KEY_MANAGEMENT = 0x1000 /**< This library's and the companion's. */
};

/**
 * Starts the trace, or changes its settings. Records are appended to `file`; at 25 MiB it becomes "file.1"
 * and a new one is begun. No password or key is ever traced.
 *
 * The developers' debug log is opened instead, in the current folder, for exactly their tag, the file
 * "ozmcdbg.log", JEXKM_TRACE_LEVEL_DEBUG and JEXKM_TRACE_KEY_MANAGEMENT. It takes only a regular file of ours
 * there; anything else (a link, a FIFO, another user's file) leaves the log closed, and the answer is
 * JEXKM_OK all the same.
 *
 * @param tag   May be NULL.
 * @param file  If everything is traced and `flags` is 0, NULL means the file that JEXKM_TRACE_FILE names.
 * @return JEXKM_OK, or, for the trace, JEXKM_ERR_UNKNOWN if no file is named or it cannot be opened; nothing
 *         changes then.
 */
int JEXKM_StartTrace(const char* tag, const char* file, int level, int flags);

/**
 * Stops the trace.
 *
 * @return JEXKM_OK.
 */
int JEXKM_StopTrace(void);

/** As malloc(): NULL only when memory is short. Release with JEXKM_Free(). */
void* JEXKM_Malloc(size_t size);

/** As calloc(): NULL only when memory is short. Release with JEXKM_Free(). */
void* JEXKM_Calloc(size_t count, size_t size);

/** As realloc(): NULL only when memory is short, and `block` is then still valid. Release with JEXKM_Free().
 */
void* JEXKM_Realloc(void* block, size_t size);

/** Copies a text. NULL for NULL or when memory is short. Release with JEXKM_Free(). */
char* JEXKM_Strdup(const char* text);

/** Releases a plain buffer or text that the library handed out. NULL is ignored. */
void JEXKM_Free(void* block);

/**
 * Converts up to `length` bytes of a text from the network's code page to the host's, in place. On this
 * platform the two are the same. NULL and a negative length are ignored.
 */
void JEXKM_E2A(char* buffer, int length);

/** As JEXKM_E2A(), from the host's code page to the network's. */
void JEXKM_A2E(char* buffer, int length);

/**
 * Makes a random text of the printable ASCII characters, ' ' to '~', fit for a password.
 *
 * @param[out] out  Needs room for `length` + 1 characters, the last of which is the terminating zero.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, or JEXKM_ERR_PARAMETER for a negative length or before
 *         JEXKM_Init().
 */
int JEXKM_GenerateRandomData(int length, char* out);

/** 1 if a file or folder exists at `path`; otherwise, and for NULL, 0. */
int JEXKM_IsFilePresent(const char* path);

/** JEXKM_GetPassword() drops what is typed beyond this many bytes. */
enum { JEXKM_MAX_TYPED_PASSWORD_LENGTH = 256 };

/**
 * Shows `prompt`, which may be NULL, on the controlling terminal and reads a line without echo. SIGINT and
 * SIGTSTP are blocked in the calling thread meanwhile.
 *
 * @return The line without its end, to be wiped and released with JEXKM_Free(); NULL if it is empty or there
 *         is no terminal.
 */
char* JEXKM_GetPassword(const char* prompt);

/** The kind of PEM armour, which decides the label of the BEGIN and END lines. Unlisted kinds have no lines.
 */
typedef int JEXKM_Base64MsgType;
enum {
  JEXKM_BASE64_INVALID = 0,
  JEXKM_BASE64_PEM_MESSAGE = 1,      /**< "PRIVACY-ENHANCED MESSAGE" */
  JEXKM_BASE64_CERTIFICATE = 2,      /**< "CERTIFICATE" */
  JEXKM_BASE64_CERT_REQUEST = 3,     /**< "NEW CERTIFICATE REQUEST" */
  JEXKM_BASE64_X509_CERTIFICATE = 4, /**< "X509 CERTIFICATE" */
  JEXKM_BASE64_PKCS7 = 5,            /**< "PKCS #7 SIGNED DATA" */
  JEXKM_BASE64_NO_MARKERS = 6,
  JEXKM_BASE64_SECRET_KEY = 7 /**< "SECRET KEY"; the file gets mode 0600. */
};

/**
 * Encodes bytes as Base64, without line ends.
 *
 * @param[out] out  Not zero-terminated; NULL for no input or on failure. Release with JEXKM_Free().
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER or JEXKM_ERR_BASE64_ENCODING.
 */
int JEXKM_Base64EncodeBufToBuf(const uint8_t* in, uint32_t inLen, char** out, uint32_t* outLen);

/**
 * Decodes padded Base64, in which white space is ignored.
 *
 * @param[out] out  NULL for no input or on failure. Release with JEXKM_Free().
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER or JEXKM_ERR_BASE64_DECODING.
 */
int JEXKM_Base64DecodeBufToBuf(const char* in, uint32_t inLen, uint8_t** out, uint32_t* outLen);

/**
 * Writes Base64 text in lines of 64 characters between the marker lines of `type`. A failure leaves an
 * existing file as it was; one whose folder takes no new file is written in place, and only a failing device
 * may then leave it damaged. A device or FIFO that cannot take the whole text at once is refused, and is not
 * waited for. A secret key is never written into another user's file, nor through their link, also one to a
 * folder on the way. Other text follows a link where the kernel's protected-symlinks rule would, whatever
 * that setting: one in a sticky folder that everyone may write only when it is the caller's or the folder
 * owner's.
 *
 * @param file  NULL for the standard output.
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER (also for a length of 0), JEXKM_ERR_BASE64_INVALID_MSGTYPE,
 *         JEXKM_ERR_FILE_OPEN_TO_WRITE or JEXKM_ERR_FILE_WRITE.
 */
int JEXKM_Base64WriteEncodedBuf(const char* b64, int len, const char* file, JEXKM_Base64MsgType type);

/**
 * Decodes the first PEM block of a file, whatever its label. From a MIC-ONLY message of RFC 1421 it takes the
 * originator's certificate.
 *
 * @param[out] out  NULL on failure. Release with JEXKM_Free().
 * @return JEXKM_OK, JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_FILE_OPEN_NOT_EXIST, JEXKM_ERR_FILE_OPEN_TO_READ,
 *         JEXKM_ERR_BASE64_INVALID_DATA, or JEXKM_ERR_BASE64_DECODING for a damaged originator's certificate.
 */
int JEXKM_Base64DecodeFileToBuf(const char* file, uint8_t** out, uint32_t* outLen);

JEXKM_END_DECLS

#endif
