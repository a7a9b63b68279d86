#pragma once

#include "base/buffer.h"
#include "base/text.h"

namespace jex {

struct JEXDIRConnectInfo {
  enum class LDAPVersion { V2 = 0, V3 = 1 };

  struct LDAP {
    JEXString host;      ///< One name or address.
    int port;            ///< 0 for the standard one.
    JEXString bindDN;    ///< Empty, with an empty password, for anonymous access.
    JEXBuffer password;  ///< Sensitive.
    JEXString extra;     ///< A simple bind has no use for it.
    LDAPVersion version;
  };
};

}  // namespace jex
