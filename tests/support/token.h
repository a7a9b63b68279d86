// SoftHSM tokens for tests. What goes wrong here throws, and so fails the test.
#pragma once

#include "support/database.h"

namespace jex::test {

inline constexpr const char* kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kTokenLabel = "test token";

/// While it lives, SoftHSM keeps its tokens in the current folder, for this process and its children.
class SoftHsm {
 public:
  SoftHsm();
  SoftHsm(const SoftHsm&) = delete;
  SoftHsm& operator=(const SoftHsm&) = delete;
  ~SoftHsm();

  /// With the PIN kPassword. The module must not be in use: it looks for tokens only when it starts.
  void addToken(const std::string& label = kTokenLabel) const;
};

JEXKM_KeyStoreDescriptor tokenDescriptor(const char* pin = kPassword, const char* label = kTokenLabel,
                                         const char* module = kSoftHsm);
JEXKM_DB_HANDLE openToken(const char* pin = kPassword, const char* label = kTokenLabel);

/// The output of pkcs11-tool, logged in to the token.
std::string pkcs11Tool(const std::string& arguments, const std::string& pin = kPassword);

/// Runs each test on an empty token, open as `db`.
class WithToken : public WithLibrary {
 protected:
  WithToken();

  /// Closes `db` and opens it anew, to show what reached the token.
  void reopen();

  SoftHsm hsm;
  JEXKM_DB_HANDLE db = 0;
};

}  // namespace jex::test
