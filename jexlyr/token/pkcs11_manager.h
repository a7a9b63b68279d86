// Modules and their slots. Failures are JEXPKCS11Exception: StoreError::FunctionFailed when the module
// refuses a call, and another number when it cannot be loaded.
#pragma once

#include <memory>
#include <vector>

#include "base/text.h"
#include "jexlyr/crypto/factory.h"

namespace jex {

namespace pkcs11 {
class Module;
class Session;
}  // namespace pkcs11

using SlotId = uint64_t;

/// One slot. It keeps its module loaded, as do the sessions that it opens.
class JEXSlotManager {
 public:
  JEXSlotManager(std::shared_ptr<pkcs11::Module> module, SlotId slot)
      : module_(std::move(module)), slot_(slot) {}

  SlotId getSlotId() const { return slot_; }
  /// A blank token, which was never initialised, does not count.
  bool isTokenPresent() const;
  bool isLoginRequired() const;
  /// Without the blanks that pad it.
  JEXString getTokenLabel() const;

  std::shared_ptr<pkcs11::Session> openSession() const;

 private:
  std::shared_ptr<pkcs11::Module> module_;
  SlotId slot_;
};

class JEXPKCS11Manager {
 public:
  /// `moduleName` is a file name, as for dlopen().
  static std::unique_ptr<JEXPKCS11Manager> connectPKCS11(const JEXString& moduleName);
  explicit JEXPKCS11Manager(JEXString moduleName);

  const JEXString& getModuleName() const { return name_; }
  /// In the module's order, with or without a token.
  std::vector<SlotId> getSlotList() const;
  JEXSlotManager getSlotManager(SlotId slot) const { return {module_, slot}; }

 private:
  JEXString name_;
  std::shared_ptr<pkcs11::Module> module_;
};

/// The provider that generates RSA and EC keys on a token, under the login of a store that has it open.
class JEXKRYAttachInfo::PKCS11 : public JEXKRYAttachInfo {
 public:
  PKCS11(JEXString moduleName, SlotId slot) : moduleName_(std::move(moduleName)), slot_(slot) {}
  std::shared_ptr<const CryptoProvider> makeProvider() const override;

 private:
  JEXString moduleName_;
  SlotId slot_;
};

}  // namespace jex
