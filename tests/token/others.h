// The token as others see and use it.
#pragma once

#include <p11-kit/pkcs11.h>

#include "issuing/authority.h"
#include "support/token.h"

namespace jex::test {

/// What pkcs11-tool lists, sorted, each as "certificate L", "data L", "private L", "public L" or "secret L".
Labels objectsOnToken();
/// Those of a certificate with its key.
Labels objectsOfKey(const std::string& label);

/// Has pkcs11-tool store DER of the type "cert", "privkey" or "data".
void writeWithTool(const std::string& type, ByteView der, const std::string& options);

/// A host that uses SoftHSM itself, in this process.
class Host {
 public:
  Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  const CK_FUNCTION_LIST* operator->() const { return functions_; }
  bool isModuleInitialised() const;
  /// With the first token; logged in if there is a PIN.
  CK_SESSION_HANDLE openSession(std::string pin = {}) const;
  /// Without a login. `denied` names an attribute that is to be false.
  void storeCertificate(std::string label, JEXBuffer der, CK_ATTRIBUTE_TYPE denied = CKA_PRIVATE,
                        std::string id = {}) const;

 private:
  void* library_;
  CK_FUNCTION_LIST* functions_ = nullptr;
};

}  // namespace jex::test
