#include "jexlyr/token/module.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <sstream>

namespace jex::pkcs11 {
namespace {

/// Held while a module is initialised or finalised, so that the two never overlap.
constinit std::mutex modulesMutex;
/// By function list, since one module may go by several names.
std::map<const CK_FUNCTION_LIST*, Module> modules;

const CK_FUNCTION_LIST* functionsOf(void* library) {
  const auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* functions = nullptr;
  if (!getFunctionList || getFunctionList(&functions) != CKR_OK || !functions)
    throw JEXPKCS11Exception(GeneralError::LibrarySymbol, "not a PKCS#11 module");
  return functions;
}

}  // namespace

void expect(CK_RV answer, ErrorNumber error, SourceLocation where) {
  if (answer == CKR_OK) return;
  std::ostringstream message;
  message << "the PKCS#11 module answered 0x" << std::hex << answer;
  throw JEXPKCS11Exception(error, message.str(), where);
}

void Module::Unload::operator()(void* library) const noexcept { dlclose(library); }

std::shared_ptr<Module> Module::load(const JEXString& fileName) {
  // To the loader, an empty name means the program itself.
  if (fileName.empty()) throw JEXPKCS11Exception(GeneralError::LibraryLoad, "no module is named");
  Library library(dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) throw JEXPKCS11Exception(GeneralError::LibraryLoad, JEXString(textOrEmpty(dlerror())));
  const CK_FUNCTION_LIST* functions = functionsOf(library.get());

  std::unique_lock lock(modulesMutex);
  Module& module = modules.try_emplace(functions, std::move(library), functions).first->second;
  ++module.users_;
  lock.unlock();

  return {&module, [functions](Module* used) {
            const std::scoped_lock releasing(modulesMutex);
            if (--used->users_ == 0) modules.erase(functions);
          }};
}

Module::Module(Library library, const CK_FUNCTION_LIST* functions)
    : library_(std::move(library)), functions_(functions) {
  CK_C_INITIALIZE_ARGS arguments{};
  arguments.flags = CKF_OS_LOCKING_OK;
  const CK_RV answer = call(&CK_FUNCTION_LIST::C_Initialize, &arguments);
  if (answer != CKR_CRYPTOKI_ALREADY_INITIALIZED) expect(answer, GeneralError::LibraryLoad);
  initialisedHere_ = answer == CKR_OK;

  // At exit, a module that was loaded after us is destroyed before the databases that were left open. This
  // handler runs earlier still, and keeps us from calling into the ruins. Unlike one of atexit(), it can be
  // withdrawn.
  abi::__cxa_atexit([](void* module) { static_cast<Module*>(module)->exiting_ = true; }, this, this);
}

Module::~Module() {
  if (initialisedHere_) call(&CK_FUNCTION_LIST::C_Finalize, nullptr);
  if (exiting_) static_cast<void>(library_.release());
  abi::__cxa_finalize(this);
}

CK_TOKEN_INFO Module::tokenInfo(CK_SLOT_ID slot) const {
  CK_TOKEN_INFO info{};
  expect(call(&CK_FUNCTION_LIST::C_GetTokenInfo, slot, &info), StoreError::FunctionFailed);
  return info;
}

}  // namespace jex::pkcs11
