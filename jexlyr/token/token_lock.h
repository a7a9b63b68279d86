#pragma once

#include "base/file.h"
#include "jexlyr/token/session.h"

namespace jex::pkcs11 {

/// PKCS#11 has no locks, so the handles and processes of this machine agree on a name in the abstract
/// namespace of Unix sockets: only one can bind it, it needs no file, and it is free again when its holder
/// dies. No key's survival depends on it, as other programs and machines know nothing of it.
class TokenLock {
 public:
  enum class Scope : uint8_t {
    Transaction,  ///< Keeps other writers out.
    Objects,      ///< Held to read or write many objects, so that no reader sees half a change.
  };

  /// DbError::Busy after a few seconds.
  TokenLock(const Session& session, Scope scope);

 private:
  FileDescriptor socket_;
};

}  // namespace jex::pkcs11
