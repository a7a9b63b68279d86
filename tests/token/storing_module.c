/*
 * A PKCS#11 module that passes every call on to the module named by STORING_MODULE_INNER, but, while
 * STORING_MODULE_FAILS is set, answers CKR_GENERAL_ERROR to each create and copy that the other module
 * carried out: the object is stored, and its handle is not handed out. Set to "copies", it fails only those.
 * If STORING_MODULE_FOREIGN is set, another application has meanwhile stored two public data objects on the
 * token through a session of its own: one without a label, one with the variable's value as its label.
 */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <stdlib.h>
#include <string.h>

static CK_FUNCTION_LIST functions;
static CK_FUNCTION_LIST* inner;

static void storeForeign(CK_SESSION_HANDLE session, const char* label) {
  CK_OBJECT_CLASS data = CKO_DATA;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  CK_ATTRIBUTE object[] = {{CKA_CLASS, &data, sizeof data},
                           {CKA_TOKEN, &yes, sizeof yes},
                           {CKA_PRIVATE, &no, sizeof no},
                           {CKA_VALUE, "theirs", 6},
                           {CKA_LABEL, (void*)label, strlen(label)}};
  CK_SESSION_INFO info;
  CK_SESSION_HANDLE other;
  CK_OBJECT_HANDLE stored;
  if (inner->C_GetSessionInfo(session, &info) != CKR_OK ||
      inner->C_OpenSession(info.slotID, CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &other) != CKR_OK) {
    return;
  }
  inner->C_CreateObject(other, object, 4, &stored);
  inner->C_CreateObject(other, object, 5, &stored);
  inner->C_CloseSession(other);
}

static CK_RV failed(CK_SESSION_HANDLE session, CK_RV answer, CK_OBJECT_HANDLE* object, int isCopy) {
  const char* fails = getenv("STORING_MODULE_FAILS");
  if (answer != CKR_OK || !fails || (!isCopy && strcmp(fails, "copies") == 0)) return answer;
  const char* foreign = getenv("STORING_MODULE_FOREIGN");
  if (foreign) storeForeign(session, foreign);
  *object = CK_INVALID_HANDLE;
  return CKR_GENERAL_ERROR;
}

static CK_RV createObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes, CK_ULONG count,
                          CK_OBJECT_HANDLE* object) {
  return failed(session, inner->C_CreateObject(session, attributes, count, object), object, 0);
}

static CK_RV copyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE original, CK_ATTRIBUTE* attributes,
                        CK_ULONG count, CK_OBJECT_HANDLE* object) {
  return failed(session, inner->C_CopyObject(session, original, attributes, count, object), object, 1);
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  if (!inner) {
    const char* name = getenv("STORING_MODULE_INNER");
    void* library = name ? dlopen(name, RTLD_NOW) : NULL;
    CK_C_GetFunctionList getInner =
        library ? (__extension__(CK_C_GetFunctionList) dlsym(library, "C_GetFunctionList")) : NULL;
    if (!getInner || getInner(&inner) != CKR_OK) return CKR_GENERAL_ERROR;
    functions = *inner;
    functions.C_CreateObject = createObject;
    functions.C_CopyObject = copyObject;
  }
  *list = &functions;
  return CKR_OK;
}
