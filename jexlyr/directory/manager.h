// Certificates and CRLs in an LDAP directory (RFC 4523).
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "jexlyr/directory/connect_info.h"
#include "jexlyr/store/cert_record.h"
#include "jexlyr/validation/crl_record.h"

namespace jex {

class LdapSession;

/// One server, for any number of threads. Connections are made as they are needed and kept for the next call;
/// answers are never kept.
///
/// Each call is over within ten seconds. It throws a JEXException with a DirectoryError when the server does
/// not answer it, and a JEXASNException when a value is not what its attribute says. A missing entry or
/// attribute is an empty answer.
class JEXDIRManager {
 public:
  /// Does not touch the network yet. GeneralError::InvalidArgument for an empty host or an impossible port.
  static std::unique_ptr<JEXDIRManager> connectDIR(JEXDIRConnectInfo::LDAP server);
  explicit JEXDIRManager(JEXDIRConnectInfo::LDAP server);
  ~JEXDIRManager();

  /// For the same server, with connections of its own.
  std::unique_ptr<JEXDIRManager> duplicate() const { return connectDIR(server_); }

  /// Connects and binds.
  void checkConnection() const;

  // These read the one entry that has the name, a whole DER encoding.
  std::vector<CertRef> getCACertificates(ByteView subject) const;
  std::vector<CertRef> getUserCertificates(ByteView subject) const;
  std::vector<CrlRef> getARLs(ByteView issuer) const;
  /// Complete and delta.
  std::vector<CrlRef> getCRLs(ByteView issuer) const;

  /// The revocation lists of every kind in the entry that an LDAP URL names, on this server: the URL's host,
  /// scope and filter count for nothing. None for any other URI.
  std::vector<CrlRef> getViaURI(const JEXString& uri) const;

 private:
  std::vector<JEXBuffer> read(const JEXString& entry, std::span<const char* const> attributes) const;
  /// Null when there is none.
  std::unique_ptr<LdapSession> takeIdleSession() const;
  void keep(std::unique_ptr<LdapSession> session) const;
  void dropIdleSessions() const;

  const JEXDIRConnectInfo::LDAP server_;

  // Never held during a request, so that the waits of several threads for a silent server do not add up.
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<LdapSession>> idle_;
};

}  // namespace jex
