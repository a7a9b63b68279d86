// One bound connection to a directory. libldap speaks the protocol, over a socket that is ours: so neither
// its configuration files nor the host's settings have a say in where it leads.
#pragma once

#include <sys/types.h>

#include <span>
#include <vector>

#include "jexlyr/directory/connect_info.h"
#include "jexlyr/directory/socket.h"

struct ldap;

namespace jex {

/// For one thread at a time. Failures are JEXExceptions with a DirectoryError. After one, the session must
/// not be used again: libldap would open a connection of its own, to its default server.
class LdapSession {
 public:
  LdapSession(const JEXDIRConnectInfo::LDAP& server, Deadline deadline);
  LdapSession(const LdapSession&) = delete;
  LdapSession& operator=(const LdapSession&) = delete;
  ~LdapSession();

  /// The values of these attributes in one entry; none when there is no such entry.
  std::vector<JEXBuffer> read(const JEXString& entry, std::span<const char* const> attributes,
                              Deadline deadline);

  /// True in a child process. It shares the socket with its parent, and each would get the other's answers.
  bool isInherited() const;

 private:
  struct Transport;
  struct Unbind {
    void operator()(ldap* handle) const;
  };

  void open(JEXDIRConnectInfo::LDAPVersion version);
  void bind(const JEXString& name, ByteView password);

  Socket socket_;
  pid_t process_;
  Deadline deadline_;  ///< Of the operation in progress.
  ByteView password_;  ///< Set only while the bind request is being sent.
  std::unique_ptr<ldap, Unbind> handle_;
};

/// The entry that an LDAP URL names (RFC 4516); empty for any other text.
JEXString entryOfUrl(const JEXString& url);

}  // namespace jex
