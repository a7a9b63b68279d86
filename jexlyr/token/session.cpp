/*
 * Wraps a PKCS#11 session handle: login, object search and changes, key generation, signing and
 * decryption. Calls go through call(), which takes the session's mutex, and those that touch
 * objects through callOnObjects(), which takes the module's object lock first. An operation that
 * spans several calls holds the mutex throughout, because the token keeps its state per session.
 * Sessions under one login share a Login record, which the module finds again by slot. Answers
 * from the token become exceptions, except in the two noexcept clean-up methods.
 */
#include "jexlyr/token/session.h"

#include <algorithm>
#include <array>

#include "base/scope_exit.h"
#include "jexlyr/crypto/digest.h"

namespace jex::pkcs11 {

/// A login holds for the whole process, until its last session with the token is closed.
struct Login {
  // Guarded by the module's loginMutex. It is compared with the PINs that callers bring, since a
  // token that is logged in already does not check them.
  JEXBuffer pin;
};

namespace {

using Functions = CK_FUNCTION_LIST;

// The default argument is evaluated where this is called, so an error names the caller's place and
// not this helper's.
void expectOfObject(CK_RV answer, SourceLocation where = SourceLocation::current()) {
  expect(answer, StoreError::ObjectFunctionFailed, where);
}

// Sorts refusals by what the caller can do about them: choose another algorithm, choose other
// parameters, or blame the token. CKR_OK takes the default branch too.
void expectOfKey(CK_RV answer, SourceLocation where = SourceLocation::current()) {
  switch (answer) {
    case CKR_MECHANISM_INVALID:
    case CKR_MECHANISM_PARAM_INVALID: return expect(answer, CryptoError::UnsupportedAlgorithm, where);
    case CKR_KEY_SIZE_RANGE:
    case CKR_DOMAIN_PARAMS_INVALID:
    case CKR_CURVE_NOT_SUPPORTED: return expect(answer, CryptoError::InvalidParameters, where);
    default: return expect(answer, StoreError::TokenFailed, where);
  }
}

}  // namespace

Session::Session(std::shared_ptr<Module> module, CK_SLOT_ID slot)
    : module_(std::move(module)), slot_(slot), token_(module_->tokenInfo(slot)) {
  // token_ is filled in the initialiser list, so the write protection is known here. A protected
  // token refuses read-write sessions, so it gets a read-only one. PKCS#11 demands
  // CKF_SERIAL_SESSION in either case.
  const CK_FLAGS flags = CKF_SERIAL_SESSION | (isWriteProtected() ? 0 : CKF_RW_SESSION);
  expect(module_->call(&Functions::C_OpenSession, slot_, flags, nullptr, nullptr, &handle_),
         StoreError::FunctionFailed);
}

// No logout: it would end the login of the host and of every other handle too.
Session::~Session() { call(&Functions::C_CloseSession); }

std::shared_ptr<Session> Session::duplicate() const {
  auto other = std::make_shared<Session>(module_, slot_);
  // Both sessions point to one Login, so a PIN changed through either is seen by both, and the
  // record lives until the last of them is gone.
  other->login_ = login_;
  return other;
}

/// Null asks a token that has its own key pad to use it.
CK_BYTE* Session::pinPointer(ByteView pin) const {
  const bool hasKeyPad = token_.flags & CKF_PROTECTED_AUTHENTICATION_PATH;
  return pin.empty() && hasKeyPad ? nullptr : Attributes::inputPointer(pin);
}

// Called with the module's loginMutex held, so that the token's PIN and the recorded one change
// together.
CK_RV Session::setPin(ByteView oldPin, ByteView newPin) {
  return call(&Functions::C_SetPIN, pinPointer(oldPin), oldPin.size(), pinPointer(newPin), newPin.size());
}

void Session::login(ByteView pin) {
  // No Login is recorded here, so isCurrentPin() accepts any PIN afterwards.
  if (!isLoginRequired()) return;
  const std::scoped_lock lock(module_->loginMutex);
  // Null when no living session has logged in to this slot through this module object; the map
  // does not keep a record alive by itself.
  std::shared_ptr<Login> login = module_->logins[slot_].lock();

  CK_RV answer = call(&Functions::C_Login, CKU_USER, pinPointer(pin), pin.size());
  if (answer == CKR_USER_ALREADY_LOGGED_IN) {
    // The token has not looked at the PIN. If the login is the host's, the only way to have it checked
    // without logging the host out is to change it to itself.
    answer = !login ? setPin(pin, pin) : sameSecret(login->pin, pin) ? CKR_OK : CKR_PIN_INCORRECT;
  }
  // The last two answers can come from setPin() as well, when the token rejects the form or length
  // of the PIN. They count as a wrong PIN too.
  const bool wrong = answer == CKR_PIN_INCORRECT || answer == CKR_PIN_INVALID || answer == CKR_PIN_LEN_RANGE;
  expect(answer, wrong ? StoreError::IncorrectPin : StoreError::FunctionFailed);

  if (!login) login = std::make_shared<Login>();
  // An existing record is updated in place, which reaches the sessions that share it. One that was
  // made just now is published through the map for later logins.
  login->pin = JEXBuffer::secret(pin);
  module_->logins[slot_] = login_ = login;
}

void Session::changePin(ByteView oldPin, ByteView newPin) {
  // Copied before the token is asked: if the copy failed after the change, the record would still
  // hold the old PIN.
  JEXBuffer pin = JEXBuffer::secret(newPin);
  const std::scoped_lock lock(module_->loginMutex);
  const CK_RV answer = setPin(oldPin, newPin);
  expect(answer, answer == CKR_PIN_INCORRECT ? StoreError::IncorrectPin : StoreError::FunctionFailed);
  if (login_) login_->pin = std::move(pin);
}

bool Session::isCurrentPin(ByteView pin) const {
  const std::scoped_lock lock(module_->loginMutex);
  return !login_ || sameSecret(login_->pin, pin);
}

std::vector<Handle> Session::find(const Attributes& wanted) const {
  auto list = wanted.asTemplate();
  // Object lock first, then mutex_, as in callOnObjects(). The opposite order could deadlock with
  // a thread that is inside one of those calls.
  const auto objects = lockObjects();
  const std::scoped_lock lock(mutex_);
  expectOfObject(call(&Functions::C_FindObjectsInit, list.data(), list.size()));
  // Runs on an exception too, and before the locks are released. A search left open would make the
  // next C_FindObjectsInit on this session fail.
  const ScopeExit finish([this] { call(&Functions::C_FindObjectsFinal); });

  std::vector<Handle> found;
  constexpr size_t kBatchSize = 64;
  std::array<Handle, kBatchSize> batch;
  // Starts at 1 only to enter the loop; a batch of 0 ends it. With 130 objects, the batches are
  // 64, 64, 2 and 0.
  for (CK_ULONG size = 1; size != 0;) {
    expectOfObject(call(&Functions::C_FindObjects, batch.data(), batch.size(), &size));
    found.insert(found.end(), batch.begin(), batch.begin() + std::min(size, batch.size()));
  }
  // discardRemains() searches such a list by bisection, and callers can compare two of them
  // directly.
  std::ranges::sort(found);
  return found;
}

// Asks twice: first with null pointers, which yields the sizes, then with buffers of those sizes.
// An attribute that is missing or sensitive does not spoil the answer for the others, so those two
// codes are let through.
Attributes Session::read(Handle object, std::initializer_list<CK_ATTRIBUTE_TYPE> types) const {
  std::vector<CK_ATTRIBUTE> list;
  for (const CK_ATTRIBUTE_TYPE type : types) list.push_back({type, nullptr, 0});
  const auto fetch = [&] {
    const CK_RV answer = callOnObjects(&Functions::C_GetAttributeValue, object, list.data(), list.size());
    if (answer == CKR_OBJECT_HANDLE_INVALID) {
      // An empty list makes the rest of the method do nothing, so an object that is gone yields no
      // attributes.
      list.clear();
    } else if (answer != CKR_ATTRIBUTE_TYPE_INVALID && answer != CKR_ATTRIBUTE_SENSITIVE) {
      expectOfObject(answer);
    }
  };

  fetch();  // The sizes.
  // Drops what the object lacks or will not show, and also empty values. The caller cannot tell
  // these apart.
  std::erase_if(list, [](const CK_ATTRIBUTE& attribute) {
    return attribute.ulValueLen == 0 || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION;
  });
  std::vector<JEXBuffer> values(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    values[i].resize(list[i].ulValueLen);
    list[i].pValue = values[i].data();
  }
  if (!list.empty()) fetch();

  Attributes attributes;
  for (size_t i = 0; i < list.size(); ++i) {
    // An attribute that became unavailable since the first call reports the largest CK_ULONG and
    // is left out here. A value that became shorter is cut to its new length.
    if (list[i].ulValueLen <= values[i].size())
      attributes.set(list[i].type, values[i].get().first(list[i].ulValueLen));
  }
  return attributes;
}

Handle Session::create(const Attributes& attributes) {
  auto list = attributes.asTemplate();
  Handle object = CK_INVALID_HANDLE;
  expectOfObject(callOnObjects(&Functions::C_CreateObject, list.data(), list.size(), &object));
  return object;
}

Handle Session::copy(Handle object, const Attributes& changed) {
  auto list = changed.asTemplate();
  Handle copied = CK_INVALID_HANDLE;
  const CK_RV answer = callOnObjects(&Functions::C_CopyObject, object, list.data(), list.size(), &copied);
  // These two mean that the caller must do without a copy; any other refusal throws.
  if (answer == CKR_FUNCTION_NOT_SUPPORTED || answer == CKR_ACTION_PROHIBITED) return CK_INVALID_HANDLE;
  expectOfObject(answer);
  return copied;
}

std::unique_lock<std::recursive_mutex> Session::lockObjects() const {
  return std::unique_lock(module_->objectMutex);
}

void Session::discardRemains(std::span<const Handle> known, const Attributes& mark) noexcept {
  const auto list = mark.asTemplate();
  const auto isBlank = [](const CK_ATTRIBUTE& attribute) { return attribute.ulValueLen == 0; };
  // A search must match each attribute of its template, so an empty mark would find all objects on
  // the token.
  if (list.empty() || std::ranges::any_of(list, isBlank)) return;  // It would match what others store.
  try {
    const auto objects = lockObjects();
    // CKA_TOKEN confines the search to stored objects, so session objects with the same mark
    // survive. `known` must have been listed before the create that failed, or what it left behind
    // would pass as known.
    for (const Handle object : find(Attributes(mark).setFlag(CKA_TOKEN, true))) {
      if (!std::ranges::binary_search(known, object)) discard(object);
    }
  } catch (...) {  // The failure that led here is the one to report.
  }
}

void Session::modify(Handle object, const Attributes& changed) {
  auto list = changed.asTemplate();
  expectOfObject(callOnObjects(&Functions::C_SetAttributeValue, object, list.data(), list.size()));
}

void Session::destroy(Handle object) {
  const CK_RV answer = callOnObjects(&Functions::C_DestroyObject, object);
  if (answer != CKR_OBJECT_HANDLE_INVALID) expectOfObject(answer);
}

void Session::discard(Handle object) noexcept {
  if (object != CK_INVALID_HANDLE) callOnObjects(&Functions::C_DestroyObject, object);
}

Session::KeyPair Session::generateKeyPair(CK_MECHANISM_TYPE type, const Attributes& publicKey,
                                          const Attributes& privateKey) {
  CK_MECHANISM mechanism{type, nullptr, 0};
  auto publicList = publicKey.asTemplate();
  auto privateList = privateKey.asTemplate();
  KeyPair pair;
  expectOfKey(callOnObjects(&Functions::C_GenerateKeyPair, &mechanism, publicList.data(), publicList.size(),
                            privateList.data(), privateList.size(), &pair.publicKey, &pair.privateKey));
  return pair;
}

JEXBuffer Session::sign(Handle key, CK_MECHANISM mechanism, ByteView input, size_t room) {
  JEXBuffer signature(room);
  CK_ULONG size = room;
  // Init and Sign are one operation of the session; another thread's Init between them would fail
  // or disturb it.
  const std::scoped_lock lock(mutex_);
  expectOfKey(call(&Functions::C_SignInit, &mechanism, key));
  expectOfKey(
      call(&Functions::C_Sign, Attributes::inputPointer(input), input.size(), signature.data(), &size));
  // An RSA signature of 256 bytes in a room of 512 is cut to 256. Too small a room would make
  // C_Sign fail and leave the operation open.
  signature.resize(size);
  return signature;
}

JEXBuffer Session::decrypt(Handle key, CK_MECHANISM mechanism, ByteView input, size_t room) {
  // Secret from the start, since the token writes the plaintext straight into it.
  JEXBuffer plaintext = JEXBuffer::secret();
  plaintext.resize(room);
  CK_ULONG size = room;
  const std::scoped_lock lock(mutex_);
  expectOfKey(call(&Functions::C_DecryptInit, &mechanism, key));
  // Whatever goes wrong at this step is reported as the one error CryptoError::Decryption.
  expect(call(&Functions::C_Decrypt, Attributes::inputPointer(input), input.size(), plaintext.data(), &size),
         CryptoError::Decryption);
  plaintext.resize(size);
  return plaintext;
}

}  // namespace jex::pkcs11
