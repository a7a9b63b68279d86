/*
 * Reads certificates and revocation lists from single entries of one LDAP server, over a pool of
 * idle sessions. A getter turns an encoded name into its RFC 2253 text, has read() fetch a set of
 * attributes, and parses the values into records. read() takes an idle session or opens a new one,
 * and returns it to the pool only after the request has succeeded, so that a failed session is
 * destroyed. The mutex guards just the pool: a session taken from it belongs to one thread.
 */
#include "jexlyr/directory/manager.h"

#include "asn1/name.h"
#include "base/exception.h"
#include "jexlyr/directory/session.h"

namespace jex {
namespace {

/// For connecting, binding and searching together.
constexpr std::chrono::seconds kTimeout{10};
constexpr int kMaxPort = 65535;

// RFC 4523 wants these asked for with ";binary"; older servers know them only without.
constexpr const char* kCaCertificates[] = {"cACertificate;binary", "cACertificate"};
constexpr const char* kUserCertificates[] = {"userCertificate;binary", "userCertificate"};
constexpr const char* kRevocationLists[] = {"authorityRevocationList;binary",   "authorityRevocationList",  //
                                            "certificateRevocationList;binary", "certificateRevocationList",
                                            "deltaRevocationList;binary",       "deltaRevocationList"};
// Both views count on the order of kRevocationLists: the authority pair first, then the complete
// and delta pairs.
constexpr auto kArls = std::span(kRevocationLists).first<2>();
constexpr auto kCrls = std::span(kRevocationLists).last<4>();

Deadline newDeadline() { return Deadline::clock::now() + kTimeout; }

JEXString entryNamed(ByteView encodedName) {
  JEXASNx500Name name;
  check(name.read_all(encodedName));
  return name.getRFC2253String();
}

/// A CA's entry must have both kinds of list, and some CAs fill the one that they do not issue with a zero.
bool isPlaceholder(ByteView value) { return value.empty() || (value.size() == 1 && value[0] == 0); }

// A value that fromDer() rejects ends the whole call with its exception, so a caller never gets a
// partial list.
template <class Record>
std::vector<std::shared_ptr<const Record>> recordsOf(const std::vector<JEXBuffer>& values) {
  std::vector<std::shared_ptr<const Record>> records;
  for (const JEXBuffer& value : values) {
    if (!isPlaceholder(value)) records.push_back(Record::fromDer(value));
  }
  return records;
}

}  // namespace

std::unique_ptr<JEXDIRManager> JEXDIRManager::connectDIR(JEXDIRConnectInfo::LDAP server) {
  return std::make_unique<JEXDIRManager>(std::move(server));
}

JEXDIRManager::JEXDIRManager(JEXDIRConnectInfo::LDAP server) : server_(std::move(server)) {
  // Port 0 passes, because the session replaces it with the standard LDAP port.
  if (server_.host.empty() || server_.port < 0 || server_.port > kMaxPort) {
    throw JEXException(GeneralError::InvalidArgument, "a directory needs a host and a port");
  }
}

// The header only declares LdapSession, and destroying the pool needs the complete type.
JEXDIRManager::~JEXDIRManager() = default;

// A new session, even when others lie idle: an idle one would not show that the server still
// accepts a connection and the bind.
void JEXDIRManager::checkConnection() const { keep(std::make_unique<LdapSession>(server_, newDeadline())); }

std::vector<CertRef> JEXDIRManager::getCACertificates(ByteView subject) const {
  return recordsOf<CertRecord>(read(entryNamed(subject), kCaCertificates));
}

std::vector<CertRef> JEXDIRManager::getUserCertificates(ByteView subject) const {
  return recordsOf<CertRecord>(read(entryNamed(subject), kUserCertificates));
}

std::vector<CrlRef> JEXDIRManager::getARLs(ByteView issuer) const {
  return recordsOf<CrlRecord>(read(entryNamed(issuer), kArls));
}

std::vector<CrlRef> JEXDIRManager::getCRLs(ByteView issuer) const {
  return recordsOf<CrlRecord>(read(entryNamed(issuer), kCrls));
}

std::vector<CrlRef> JEXDIRManager::getViaURI(const JEXString& uri) const {
  const JEXString entry = entryOfUrl(uri);
  if (entry.empty()) return {};
  return recordsOf<CrlRecord>(read(entry, kRevocationLists));
}

std::vector<JEXBuffer> JEXDIRManager::read(const JEXString& entry,
                                           std::span<const char* const> attributes) const {
  // Both attempts share this deadline: if an idle session fails after four seconds, the new one
  // has six left.
  const Deadline deadline = newDeadline();
  const auto readThrough = [&](std::unique_ptr<LdapSession> session) {
    std::vector<JEXBuffer> values = session->read(entry, attributes, deadline);
    keep(std::move(session));
    return values;
  };

  try {
    if (auto session = takeIdleSession()) return readThrough(std::move(session));
  } catch (const JEXException& failure) {
    // The server may have been restarted, or have closed what lay idle.
    if (failure.getError() != DirectoryError::Unreachable) throw;
    // The other idle sessions lead to the same server and may be just as dead.
    dropIdleSessions();
    // A timeout counts as Unreachable too, and leaves no time for a second attempt.
    if (Deadline::clock::now() >= deadline) throw;
  }
  return readThrough(std::make_unique<LdapSession>(server_, deadline));
}

std::unique_ptr<LdapSession> JEXDIRManager::takeIdleSession() const {
  const std::scoped_lock lock(mutex_);
  while (!idle_.empty()) {
    std::unique_ptr<LdapSession> session = std::move(idle_.back());
    idle_.pop_back();
    // An inherited session is destroyed here, which sends nothing: its transport refuses to write
    // in a child process.
    if (!session->isInherited()) return session;
  }
  return nullptr;
}

void JEXDIRManager::keep(std::unique_ptr<LdapSession> session) const {
  const std::scoped_lock lock(mutex_);
  idle_.push_back(std::move(session));
}

void JEXDIRManager::dropIdleSessions() const {
  const std::scoped_lock lock(mutex_);
  // This does not wait on the network under the lock, since a session's destructor first sets its
  // deadline to one long past.
  idle_.clear();
}

}  // namespace jex
