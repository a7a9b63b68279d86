/*
 * Turns a module name into slots, sessions and token keys by calling the module's PKCS#11
 * functions. A manager loads the module and hands shares of it to slot managers and, through them,
 * to sessions, so these go on working after the manager is gone. A provider takes the same path to
 * a single session, which the keys that it generates then share.
 */
#include "jexlyr/token/pkcs11_manager.h"

#include "jexlyr/token/token_key.h"

namespace jex {
namespace {

using pkcs11::expect;

class TokenProvider final : public CryptoProvider {
 public:
  explicit TokenProvider(std::shared_ptr<pkcs11::Session> session) : session_(std::move(session)) {}

  std::optional<JEXKRYKeyPair> generateKeyPair(const KeySpec& spec) const override {
    // Other algorithms get nullopt, and the token is not asked.
    if (spec.algorithm != JEXKRYKey::Algorithm::RSA && spec.algorithm != JEXKRYKey::Algorithm::EC)
      return std::nullopt;
    const auto key = pkcs11::TokenKey::generate(session_, spec);
    return JEXKRYKeyPair(key->publicKey(), JEXKRYKey(key));
  }

 private:
  std::shared_ptr<pkcs11::Session> session_;
};

}  // namespace

bool JEXSlotManager::isTokenPresent() const {
  CK_SLOT_INFO slot{};
  expect(module_->call(&CK_FUNCTION_LIST::C_GetSlotInfo, slot_, &slot), StoreError::FunctionFailed);
  if (!(slot.flags & CKF_TOKEN_PRESENT)) return false;
  // One that cannot be asked is there all the same.
  CK_TOKEN_INFO token{};
  return module_->call(&CK_FUNCTION_LIST::C_GetTokenInfo, slot_, &token) != CKR_OK ||
         (token.flags & CKF_TOKEN_INITIALIZED);
}

bool JEXSlotManager::isLoginRequired() const { return module_->tokenInfo(slot_).flags & CKF_LOGIN_REQUIRED; }

JEXString JEXSlotManager::getTokenLabel() const {
  const CK_TOKEN_INFO token = module_->tokenInfo(slot_);
  std::string_view label = asText(token.label);
  label = label.substr(0, label.find('\0'));
  // A label of "JEX" and 29 blanks has its last other character at index 2, so 3 characters are
  // kept. In a label of blanks alone nothing is found, npos + 1 wraps to 0, and the result is
  // empty.
  return JEXString(label.substr(0, label.find_last_not_of(' ') + 1));
}

std::shared_ptr<pkcs11::Session> JEXSlotManager::openSession() const {
  return std::make_shared<pkcs11::Session>(module_, slot_);
}

std::unique_ptr<JEXPKCS11Manager> JEXPKCS11Manager::connectPKCS11(const JEXString& moduleName) {
  return std::make_unique<JEXPKCS11Manager>(moduleName);
}

// The module is loaded from name_, since the parameter has been moved from by then. That needs
// name_ to be declared before module_.
JEXPKCS11Manager::JEXPKCS11Manager(JEXString moduleName)
    : name_(std::move(moduleName)), module_(pkcs11::Module::load(name_)) {}

std::vector<SlotId> JEXPKCS11Manager::getSlotList() const {
  CK_ULONG size = 0;
  const auto list = [&](CK_SLOT_ID* slots) {
    expect(module_->call(&CK_FUNCTION_LIST::C_GetSlotList, CK_BBOOL{CK_FALSE}, slots, &size),
           StoreError::FunctionFailed);
  };
  // With a null list, the call only sets the size. The second call may report fewer slots than
  // that, hence the last resize.
  list(nullptr);
  std::vector<SlotId> slots(size);
  if (!slots.empty()) list(slots.data());
  slots.resize(size);
  return slots;
}

std::shared_ptr<const CryptoProvider> JEXKRYAttachInfo::PKCS11::makeProvider() const {
  return std::make_shared<TokenProvider>(JEXPKCS11Manager(moduleName_).getSlotManager(slot_).openSession());
}

}  // namespace jex
