/*
 * c_host LIBRARY [threads]
 *
 * Loads, uses and unloads the library twice, and checks that its own use of OpenSSL and SQLite is
 * undisturbed. Then it loads it once more, and exits with a database open.
 */
#define _GNU_SOURCE

#include <dirent.h>
#include <dlfcn.h>
#include <jexkm.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define REQUIRE(condition)                                    \
  do {                                                        \
    if (!(condition)) {                                       \
      fprintf(stderr, "line %d: %s\n", __LINE__, #condition); \
      exit(1);                                                \
    }                                                         \
  } while (0)

/* The export of that name in `library`, with the type that the header gives it. */
#define EXPORT(name) (__extension__(__typeof__(&name)) find(#name))

enum { kOwnReason = 42 };

static void* library;

static void* find(const char* name) {
  void* symbol = dlvsym(library, name, "JEXOZM");
  REQUIRE(symbol);
  return symbol;
}

static int isMapped(const char* name) {
  char line[1024];
  int found = 0;
  FILE* maps = fopen("/proc/self/maps", "r");
  REQUIRE(maps);
  while (fgets(line, sizeof line, maps)) found |= strstr(line, name) != NULL;
  fclose(maps);
  return found;
}

static int countOpenFiles(void) {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  REQUIRE(folder);
  while (readdir(folder)) ++count;
  closedir(folder);
  return count;
}

static int countProvider(OSSL_PROVIDER* provider, void* count) {
  REQUIRE(strcmp(OSSL_PROVIDER_get0_name(provider), "base") == 0);
  return ++*(int*)count;
}

/* The host has loaded one provider and has one error in its queue. */
static void requireOpenSslUntouched(OSSL_LIB_CTX* context) {
  int providers = 0;
  REQUIRE(OSSL_LIB_CTX_set0_default(NULL) == context);
  REQUIRE(OSSL_PROVIDER_do_all(NULL, countProvider, &providers) && providers == 1);
  REQUIRE(ERR_get_error() == ERR_PACK(ERR_LIB_USER, 0, kOwnReason));
  REQUIRE(ERR_get_error() == 0);
  ERR_raise(ERR_LIB_USER, kOwnReason);
}

/* The host's default VFS is the one it had, and its list holds no VFS of the library, which is gone. */
static void requireSqliteUntouched(const sqlite3_vfs* hostDefault) {
  REQUIRE(sqlite3_vfs_find(NULL) == hostDefault);
  for (const sqlite3_vfs* vfs = hostDefault; vfs; vfs = vfs->pNext)
    REQUIRE(strncmp(vfs->zName, "jexkm", 5) != 0);
  REQUIRE(sqlite3_vfs_find("unix-dotfile"));
}

/* Makes libcrypto fail inside the library, and leaves the database open. */
static void useDatabase(const char* file) {
  JEXKM_DB_HANDLE handle = 0;
  EXPORT(JEXKM_RemoveKeyDb)(file); /* That of the round before. */
  REQUIRE(EXPORT(JEXKM_CreateNewKeyDb)(file, "right", 0, &handle) == JEXKM_OK);
  REQUIRE(EXPORT(JEXKM_OpenKeyDb)(file, "wrong", &handle) == JEXKM_ERR_DATABASE_INVALID_PASSWORD);
}

static void use(void) {
  char first[17];
  char second[17];
  REQUIRE(EXPORT(JEXKM_GenerateRandomData)(16, first) == JEXKM_ERR_PARAMETER); /* No state survived. */
  REQUIRE(EXPORT(JEXKM_StartTrace)("quirkyMarblePhonyBoxes", "ozmcdbg.log", 8, 0x1000) == JEXKM_OK);
  REQUIRE(EXPORT(JEXKM_Init)() == JEXKM_OK);
  REQUIRE(EXPORT(JEXKM_GenerateRandomData)(16, first) == JEXKM_OK);
  useDatabase("keys.kdb");
  useDatabase("keys.p12");
  REQUIRE(EXPORT(JEXKM_SetFIPSOn)(1) == JEXKM_OK);
  REQUIRE(EXPORT(JEXKM_GenerateRandomData)(16, second) == JEXKM_OK);
  REQUIRE(strlen(first) == 16 && strcmp(first, second) != 0);
  fputs(find("jexkm_SCCSInfo"), stdout);
}

static pthread_barrier_t barrier;

/* Ends only after the library is gone, when nothing of it may be left to run at the thread's end. */
static void* outliveLibrary(void* unused) {
  char text[17];
  REQUIRE(EXPORT(JEXKM_GenerateRandomData)(16, text) == JEXKM_OK);
  pthread_barrier_wait(&barrier);
  pthread_barrier_wait(&barrier);
  return unused;
}

static void load(const char* file) {
  library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  REQUIRE(library && isMapped("libjex8km_64") && isMapped("libjex8lyr_64"));
}

static void unload(void) {
  REQUIRE(dlclose(library) == 0);
  REQUIRE(!isMapped("libjex8km_64") && !isMapped("libjex8lyr_64"));
}

static void unloadUnderThread(void) {
  pthread_t thread;
  REQUIRE(pthread_create(&thread, NULL, outliveLibrary, NULL) == 0);
  pthread_barrier_wait(&barrier);
  unload();
  pthread_barrier_wait(&barrier);
  REQUIRE(pthread_join(thread, NULL) == 0);
}

int main(int argc, char** argv) {
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(NULL, "base");
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_set0_default(NULL);
  const sqlite3_vfs* hostDefault = sqlite3_vfs_find(NULL);
  const int openFiles = countOpenFiles();
  REQUIRE(argc >= 2 && base && pthread_barrier_init(&barrier, NULL, 2) == 0);
  ERR_raise(ERR_LIB_USER, kOwnReason);

  for (int round = 0; round < 2; ++round) {
    load(argv[1]);
    use();
    requireOpenSslUntouched(context);
    if (round == 0) EXPORT(JEXKM_CleanAll)();
    if (argc > 2) {
      unloadUnderThread();
    } else {
      unload();
    }
    REQUIRE(countOpenFiles() == openFiles);
    requireOpenSslUntouched(context);
    requireSqliteUntouched(hostDefault);
  }

  load(argv[1]);
  use();
  OSSL_PROVIDER_unload(base);
  return 0;
}
