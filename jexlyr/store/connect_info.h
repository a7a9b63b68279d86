#pragma once

#include "base/text.h"
#include "jexlyr/crypto/password.h"

namespace jex {

struct JEXDBConnectInfo {
  enum class Mode {
    ReadOnly,
    ReadWrite,
    Create,  ///< Never replaces a file (DbError::AlreadyExists), and leaves nothing behind when it fails.
  };

  /// A database file, a LYR key database or PKCS#12. Every algorithm that protects a new one is allowed in
  /// FIPS mode, so a connection is the same in either mode.
  struct FILE {
    JEXString fileName;
    JEXPasswordEncryptor password;
    Mode mode;
    bool strong = false;  ///< For Create; an existing file knows.
  };
};

}  // namespace jex
