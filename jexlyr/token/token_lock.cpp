/*
 * Locks a token by hashing its description and the scope into a socket name and keeping a socket
 * bound to it.
 */
#include "jexlyr/token/token_lock.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>

#include "jexlyr/crypto/digest.h"
#include "jexlyr/store/lock_wait.h"

namespace jex::pkcs11 {

TokenLock::TokenLock(const Session& session, Scope scope)
    : socket_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const CK_TOKEN_INFO& token = session.tokenInfo();
  JEXBuffer identity;
  for (const ByteView part :
       {ByteView(token.manufacturerID), {token.model}, {token.serialNumber}, {token.label}})
    identity.append(part);
  // Hashed too, so that the two scopes of one token do not exclude each other.
  identity.append(static_cast<uint8_t>(scope));
  const JEXString name = "jexkm-token-" + JEXUtility::binaryToHexString(sha256(identity));

  // bind takes the whole structure, so the zeros after the name count as part of it.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  name.copy(address.sun_path + 1, sizeof address.sun_path - 1);  // The leading zero makes it abstract.
  waitForLock([&] {
    if (bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno != EADDRINUSE) throw JEXDBException(DbError::Failed, "the token cannot be locked");
    return false;
  });
}

}  // namespace jex::pkcs11
