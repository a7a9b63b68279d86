#pragma once

#include <initializer_list>
#include <span>

#include "jexlyr/token/attributes.h"
#include "jexlyr/token/module.h"

namespace jex::pkcs11 {

using Handle = CK_OBJECT_HANDLE;

/// A session with a token. Threads may share it, and take turns. Its objects that are not stored on the token
/// end with it, however the process ends.
class Session {
 public:
  Session(std::shared_ptr<Module> module, CK_SLOT_ID slot);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  const CK_TOKEN_INFO& tokenInfo() const { return token_; }
  bool isLoginRequired() const { return token_.flags & CKF_LOGIN_REQUIRED; }
  bool isWriteProtected() const { return token_.flags & CKF_WRITE_PROTECTED; }
  bool isWithTokenOf(const Session& other) const { return module_ == other.module_ && slot_ == other.slot_; }
  /// Another session with the same token, under the same login.
  std::shared_ptr<Session> duplicate() const;

  /// Throws StoreError::IncorrectPin, also when the process is logged in already.
  void login(ByteView pin);
  void changePin(ByteView oldPin, ByteView newPin);
  /// True unless another PIN has since been set, or used to log in, through this library.
  bool isCurrentPin(ByteView pin) const;

  std::vector<Handle> find(const Attributes& wanted) const;
  /// Those of the attributes that the object has and shows; none if it is gone.
  Attributes read(Handle object, std::initializer_list<CK_ATTRIBUTE_TYPE> types) const;

  Handle create(const Attributes& attributes);
  /// CK_INVALID_HANDLE when the token makes no copies, or none of this object.
  Handle copy(Handle object, const Attributes& changed);
  /// While it is held, no other thread reaches the objects of the module's tokens.
  std::unique_lock<std::recursive_mutex> lockObjects() const;
  /// A create or copy that failed may have stored what it hands out no handle to. This destroys the token's
  /// objects that are not among `known` (sorted) and show each value of `mark`, which the create gave only
  /// to what it made: other applications store objects on the token at any time, without a label or an id
  /// too. A mark with no value, or a blank one, destroys nothing.
  void discardRemains(std::span<const Handle> known, const Attributes& mark) noexcept;
  void modify(Handle object, const Attributes& changed);
  /// One that is gone already counts as destroyed.
  void destroy(Handle object);
  /// For cleaning up, where a failure has nobody to go to.
  void discard(Handle object) noexcept;

  struct KeyPair {
    Handle publicKey = CK_INVALID_HANDLE;
    Handle privateKey = CK_INVALID_HANDLE;
  };
  // A mechanism or size that the token lacks is a CryptoError, as it is in software.
  KeyPair generateKeyPair(CK_MECHANISM_TYPE type, const Attributes& publicKey, const Attributes& privateKey);
  /// `room` is enough for the result.
  JEXBuffer sign(Handle key, CK_MECHANISM mechanism, ByteView input, size_t room);
  JEXBuffer decrypt(Handle key, CK_MECHANISM mechanism, ByteView input, size_t room);

 private:
  template <class Function, class... Arguments>
  CK_RV call(Function CK_FUNCTION_LIST::*function, Arguments... arguments) const {
    const std::scoped_lock lock(mutex_);
    return module_->call(function, handle_, arguments...);
  }
  /// For the calls that read or change objects.
  template <class Function, class... Arguments>
  CK_RV callOnObjects(Function CK_FUNCTION_LIST::*function, Arguments... arguments) const {
    const auto objects = lockObjects();
    return call(function, arguments...);
  }
  CK_RV setPin(ByteView oldPin, ByteView newPin);
  CK_BYTE* pinPointer(ByteView pin) const;

  std::shared_ptr<Module> module_;
  CK_SLOT_ID slot_;
  CK_TOKEN_INFO token_;
  CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
  std::shared_ptr<Login> login_;
  // Also held across the calls of one search, signature or decryption; taken after the module's objectMutex.
  mutable std::recursive_mutex mutex_;
};

}  // namespace jex::pkcs11
