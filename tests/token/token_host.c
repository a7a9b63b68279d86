/*
 * token_host LIBRARY MODULE LABEL PIN
 *
 * Makes a key on the token, and unloads the library with the token open. Then it does the same again, but
 * exits.
 */
#include <dlfcn.h>
#include <jexkm.h>
#include <stddef.h>

#define EXPORT(name) (__extension__(__typeof__(&name)) dlsym(library, #name))

static int makeKey(void* library, char** argv, const char* label) {
  JEXKM_KeyStoreDescriptor token = {.kind = JEXKM_DESCRIPTOR_TOKEN};
  JEXKM_DNItem subject = {.commonName = "Host"};
  JEXKM_DB_HANDLE handle = 0;
  token.moduleName = argv[2];
  token.tokenLabel = argv[3];
  token.password = argv[4];
  return library && EXPORT(JEXKM_Init)() == JEXKM_OK &&
         EXPORT(JEXKM_OpenKeyDbX)(&token, &handle) == JEXKM_OK &&
         EXPORT(JEXKM_CreateSelfSignedCertWithExtensions)(handle, label, JEXKM_CERT_V3, 0, &subject, 1,
                                                          JEXKM_SIG_ECDSA_SHA256, NULL, NULL,
                                                          NULL) == JEXKM_OK;
}

int main(int argc, char** argv) {
  void* library = argc == 5 ? dlopen(argv[1], RTLD_NOW) : NULL;
  if (!makeKey(library, argv, "before unload")) return 1;
  if (dlclose(library) != 0 || dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) return 2;
  return makeKey(dlopen(argv[1], RTLD_NOW), argv, "before exit") ? 0 : 3;
}
