#pragma once

#include <p11-kit/pkcs11.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "base/exception.h"
#include "jexlyr/crypto/libcrypto.h"

namespace jex::pkcs11 {

struct Login;

/// Throws any answer but CKR_OK as a JEXPKCS11Exception.
void expect(CK_RV answer, ErrorNumber error, SourceLocation where = SourceLocation::current());

/// A PKCS#11 module. Its state belongs to the whole process, so all who name it share one of these. It is
/// finalised when the last of them lets go, unless the host had initialised it.
class Module {
  struct Unload {
    void operator()(void* library) const noexcept;
  };

 public:
  using Library = std::unique_ptr<void, Unload>;

  /// Throws a JEXPKCS11Exception for a file that is no working module.
  static std::shared_ptr<Module> load(const JEXString& fileName);

  Module(Library library, const CK_FUNCTION_LIST* functions);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  /// `module.call(&CK_FUNCTION_LIST::C_Logout, session)`, from any thread.
  template <class Function, class... Arguments>
  CK_RV call(Function CK_FUNCTION_LIST::*function, Arguments... arguments) const {
    if (exiting_) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!(functions_->*function)) return CKR_FUNCTION_NOT_SUPPORTED;
    // A host that initialised the module may have promised it a single thread.
    const auto turn = initialisedHere_ ? std::unique_lock<std::mutex>() : std::unique_lock(callMutex_);
    // A module that uses libcrypto itself must not find our library context in force.
    const LibcryptoScope scope(OSSL_LIB_CTX_get0_global_default());
    return (functions_->*function)(arguments...);
  }

  CK_TOKEN_INFO tokenInfo(CK_SLOT_ID slot) const;

  /// Guards `logins` and what they point to.
  std::mutex loginMutex;
  std::map<CK_SLOT_ID, std::weak_ptr<Login>> logins;

  /// Held by every call that reads or changes the objects of the module's tokens, whatever the session.
  /// SoftHSM 2.6.1 races with itself there: a search re-reads the token's folder unlocked while another
  /// thread adds a file to it, and the create then fails with half of the object stored.
  std::recursive_mutex objectMutex;

 private:
  Library library_;
  const CK_FUNCTION_LIST* functions_;
  bool initialisedHere_ = false;
  size_t users_ = 0;
  std::atomic<bool> exiting_ = false;
  mutable std::mutex callMutex_;
};

}  // namespace jex::pkcs11
