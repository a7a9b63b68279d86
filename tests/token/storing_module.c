/*
 * A PKCS#11 module that passes every call on to the module named by STORING_MODULE_INNER, but, while
 * STORING_MODULE_FAILS is set, answers CKR_GENERAL_ERROR to each create and copy that the other module
 * carried out: the object is stored, and its handle is not handed out.
 */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <stdlib.h>

static CK_FUNCTION_LIST functions;
static CK_FUNCTION_LIST* inner;

static CK_RV failed(CK_RV answer, CK_OBJECT_HANDLE* object) {
  if (answer != CKR_OK || !getenv("STORING_MODULE_FAILS")) return answer;
  *object = CK_INVALID_HANDLE;
  return CKR_GENERAL_ERROR;
}

static CK_RV createObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes, CK_ULONG count,
                          CK_OBJECT_HANDLE* object) {
  return failed(inner->C_CreateObject(session, attributes, count, object), object);
}

static CK_RV copyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE original, CK_ATTRIBUTE* attributes,
                        CK_ULONG count, CK_OBJECT_HANDLE* object) {
  return failed(inner->C_CopyObject(session, original, attributes, count, object), object);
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
