/* A small certification authority: it makes a root, certifies a server, revokes another and exports keys. */
#define _POSIX_C_SOURCE 200809L

#include <jexkm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kDatabase[] = "keys.kdb";
static const char kCrl[] = "revoked.crl";
static const char kPkcs12[] = "server.p12";
static const char kPassword[] = "never a constant in a real program";
/* Serves as both the label and the common name of the root; certify_server() and revoke_server()
   name their issuer by it. */
static char kRoot[] = "Example Root CA";

/* An array and not a pointer to a literal, since mkdtemp() writes the real name over the X's. */
static char folder[] = "/tmp/jexkm-example-XXXXXX";
static JEXKM_DB_HANDLE db;

/* Prints a step that succeeded, and ends the program at one that did not. */
static void step(int code, const char* what, const char* whom) {
  printf("%-28s %-20s %s\n", what, whom, JEXKM_strerror(code));
  /* Once main() has registered tidy_up(), this exit runs it, so a step that fails still leaves no
     files behind. */
  if (code != JEXKM_OK) exit(EXIT_FAILURE);
}

/* Results are ignored, because a run that ended early may not have made every file. The folder
   goes last: rmdir() removes only an empty one. */
static void tidy_up(void) {
  JEXKM_CloseKeyDb(db);
  JEXKM_RemoveKeyDb(kDatabase);
  remove(kCrl);
  remove(kPkcs12);
  rmdir(folder);
}

static void make_root(void) {
  const JEXKM_DNItem name = {.commonName = kRoot, .organization = "Example"};
  /* The root signs both certificates and a CRL later on, hence the two usages. */
  const JEXKM_CertExtensionsItem rights = {.basicConstraintsCA = "true", .keyUsage = "keyCertSign, cRLSign"};
  step(JEXKM_CreateSelfSignedCertWithExtensions(db, kRoot, JEXKM_CERT_V3, 3072, &name, 3650,
                                                JEXKM_SIG_RSA_SHA256, &rights, NULL, NULL),
       "Make a root CA", kRoot);
}

/* The server and the CA share a database here. Usually each has its own, and only DER passes between them. */
static void certify_server(char* host) {
  /* The host is the key's label as well as the subject's name, so later steps find the key and its
     certificate by it. */
  const JEXKM_DNItem name = {.commonName = host, .organization = "Example"};
  uint8_t* request = NULL;
  uint32_t request_len = 0;
  step(JEXKM_CreateNewCertReqWithExtensions(db, host, 256, &name, JEXKM_SIG_ECDSA_SHA256, NULL, &request,
                                            &request_len),
       "Make a key and a request", host);

  const JEXKM_CertExtensionsItem rights = {
      .subjectAltNameDns = host, .keyUsage = "digitalSignature", .extendedKeyUsage = "serverAuth"};
  uint8_t* cert = NULL;
  uint32_t cert_len = 0;
  step(JEXKM_IssueCertWithExtensions(db, request, request_len, kRoot, JEXKM_CERT_V3, /*serial=*/NULL,
                                     /*days=*/90, JEXKM_SIG_RSA_SHA256, &rights,
                                     /*useRequestExtensions=*/false, &cert, &cert_len),
       "Issue its certificate", host);
  /* Released only now, as the issuing step above still reads it. */
  JEXKM_Free(request);

  step(JEXKM_ReceiveCert(db, cert, cert_len, /*setDefault=*/false), "Receive the certificate", host);
  JEXKM_Free(cert);

  bool valid = false;
  step(JEXKM_ValidateCert(db, host, &valid), "Validate it", host);
}

static void revoke_server(const char* host) {
  step(JEXKM_RevokeCert(
           db, /*earlierCrl=*/NULL, 0, kRoot, strlen(kRoot), host, strlen(host), /*serial=*/NULL, 0,
           /*days=*/7, JEXKM_SIG_RSA_SHA256, NULL, NULL, 0, kCrl, strlen(kCrl), /*armour=*/false, NULL, NULL),
       "Revoke it into a CRL", kCrl);
}

int main(void) {
  /* The folder must exist before it can be entered. From here on the relative file names above lie
     inside it, away from the caller's own files. */
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    perror(folder);
    return EXIT_FAILURE;
  }
  step(JEXKM_Init(), "Start the library", "");
  /* Registered before the database is created, so that a failure there is tidied up too; db is
     then still zero from its static initialisation, unless the call has set it. */
  atexit(tidy_up);
  step(JEXKM_CreateNewKeyDb(kDatabase, kPassword, /*expireTime=*/0, &db), "Create a key database", kDatabase);

  /* The order matters: the root must exist before it can issue, and a certificate must be stored
     before it is revoked by its label. */
  make_root();
  certify_server("www.example.com");
  certify_server("old.example.com");
  revoke_server("old.example.com");

  const JEXKM_LabelList server = {.label = "www.example.com"};
  step(JEXKM_ExportKeys(db, JEXKM_EXPORT_PKCS12, kPkcs12, kPassword, &server), "Export the server's key",
       kPkcs12);
  /* Returning from main() runs tidy_up() as well, so the exported file does not outlive the
     program. */
  return EXIT_SUCCESS;
}
