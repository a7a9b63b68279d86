#include "jexlyr/directory/session.h"

#include <ldap.h>
#include <openldap.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/exception.h"
#include "base/scope_exit.h"

namespace jex {
namespace {

/// Room for a CRL of millions of entries. libldap allocates whatever length a server announces.
constexpr ber_len_t kMaxMessageSize = 256 << 20;

using Message = std::unique_ptr<LDAPMessage, decltype(&ldap_msgfree)>;

/// The server's own words stay out of the message: they might repeat the request.
[[noreturn]] void fail(DirectoryError error, int code, SourceLocation where = SourceLocation::current()) {
  if (code == LDAP_NO_MEMORY) throw std::bad_alloc();
  throw JEXException(error, ldap_err2string(code), where);
}

void require(int code, SourceLocation where = SourceLocation::current()) {
  if (code == LDAP_SUCCESS) return;
  const bool outOfReach =
      code == LDAP_SERVER_DOWN || code == LDAP_TIMEOUT || code == LDAP_BUSY || code == LDAP_UNAVAILABLE;
  fail(outOfReach ? DirectoryError::Unreachable : DirectoryError::QueryFailed, code, where);
}

/// libldap lets other threads in before its first call has finished reading the configuration.
void initialiseLibldap() {
  static std::once_flag once;
  std::call_once(once, [] {
    int version = 0;
    ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
  });
}

Message nextMessage(LDAP* handle, int request, Deadline deadline) {
  using std::chrono::duration_cast;
  const std::chrono::milliseconds left = timeLeft(deadline);
  const auto seconds = duration_cast<std::chrono::seconds>(left);
  timeval wait{seconds.count(), duration_cast<std::chrono::microseconds>(left - seconds).count()};
  LDAPMessage* received = nullptr;
  const int type = ldap_result(handle, request, LDAP_MSG_ONE, &wait, &received);
  Message message(received, ldap_msgfree);
  if (type > 0) return message;

  int code = LDAP_TIMEOUT;
  if (type < 0) ldap_get_option(handle, LDAP_OPT_RESULT_CODE, &code);
  fail(DirectoryError::Unreachable, code);
}

/// The result code of a message, which must be of this type.
int resultOf(LDAP* handle, const Message& message, ber_tag_t type) {
  if (static_cast<ber_tag_t>(ldap_msgtype(message.get())) != type) return LDAP_PROTOCOL_ERROR;
  int code = LDAP_OTHER;
  require(ldap_parse_result(handle, message.get(), &code, nullptr, nullptr, nullptr, nullptr, 0));
  return code;
}

std::vector<JEXBuffer> valuesOf(LDAP* handle, const Message& entry) {
  BerElement* position = nullptr;
  const ScopeExit freePosition([&] { ber_free(position, 0); });
  berval name{};
  require(ldap_get_dn_ber(handle, entry.get(), &position, &name));

  std::vector<JEXBuffer> all;
  do {
    berval* values = nullptr;
    require(ldap_get_attribute_ber(handle, entry.get(), position, &name, &values));
    const ScopeExit freeValues([&] { ber_memfree(values); });
    for (const berval* value = values; value && value->bv_val; ++value) {
      all.emplace_back(asBytes({value->bv_val, value->bv_len}));
    }
  } while (name.bv_val);
  return all;
}

}  // namespace

/// The lowest layer of libldap's input and output.
struct LdapSession::Transport {
  static const LdapSession& sessionOf(const Sockbuf_IO_Desc* layer) {
    return *static_cast<const LdapSession*>(layer->sbiod_pvt);
  }

  static int setUp(Sockbuf_IO_Desc* layer, void* session) {
    layer->sbiod_pvt = session;
    return 0;
  }

  static int control(Sockbuf_IO_Desc* /*layer*/, int /*option*/, void* /*argument*/) { return 0; }

  static ber_slen_t read(Sockbuf_IO_Desc* layer, void* bytes, ber_len_t size) {
    return recv(sessionOf(layer).socket_.descriptor(), bytes, size, 0);
  }

  /// Takes a whole request. That of a bind ends in the blanks that stand in for the password.
  static ber_slen_t write(Sockbuf_IO_Desc* layer, void* bytes, ber_len_t size) {
    const LdapSession& session = sessionOf(layer);
    const ByteView request(static_cast<const uint8_t*>(bytes), size);
    if (!session.isInherited() && session.socket_.send(request.first(size - session.password_.size()),
                                                       session.password_, session.deadline_)) {
      return static_cast<ber_slen_t>(size);
    }
    errno = EPIPE;  // After EAGAIN or EINTR, libldap would try again.
    return -1;
  }

  static inline Sockbuf_IO operations = {setUp, nullptr, control, read, write, nullptr};
};

void LdapSession::Unbind::operator()(ldap* handle) const { ldap_unbind_ext(handle, nullptr, nullptr); }

LdapSession::LdapSession(const JEXDIRConnectInfo::LDAP& server, Deadline deadline)
    : socket_(server.host, server.port == 0 ? LDAP_PORT : server.port, deadline),
      process_(getpid()),
      deadline_(deadline) {
  open(server.version);
  bind(server.bindDN, server.password);
}

LdapSession::~LdapSession() { deadline_ = {}; }  // The unbind request is not worth a wait.

bool LdapSession::isInherited() const { return process_ != getpid(); }

void LdapSession::open(JEXDIRConnectInfo::LDAPVersion version) {
  initialiseLibldap();
  LDAP* handle = nullptr;
  require(ldap_init_fd(socket_.descriptor(), LDAP_PROTO_EXT, nullptr, &handle));
  Sockbuf* channel = nullptr;
  ldap_get_option(handle, LDAP_OPT_SOCKBUF, &channel);
  // Releasing a handle sends a request, so one without a transport can only be abandoned.
  if (ber_sockbuf_add_io(channel, &Transport::operations, LBER_SBIOD_LEVEL_PROVIDER, this) != 0) {
    throw std::bad_alloc();
  }
  handle_.reset(handle);

  ber_len_t maxMessageSize = kMaxMessageSize;
  ber_sockbuf_ctrl(channel, LBER_SB_OPT_SET_MAX_INCOMING, &maxMessageSize);

  // A handle starts with the process's defaults. These are all that bear on our requests.
  const int protocol = version == JEXDIRConnectInfo::LDAPVersion::V2 ? LDAP_VERSION2 : LDAP_VERSION3;
  const int aliases = LDAP_DEREF_FINDING;
  const int timeLimit = LDAP_NO_LIMIT;
  require(ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &protocol));
  require(ldap_set_option(handle, LDAP_OPT_DEREF, &aliases));
  require(ldap_set_option(handle, LDAP_OPT_TIMELIMIT, &timeLimit));
  require(ldap_set_option(handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF));
  require(ldap_set_option(handle, LDAP_OPT_RESTART, LDAP_OPT_ON));
}

void LdapSession::bind(const JEXString& name, ByteView password) {
  // libldap does not wipe its requests, and prints them when the host has turned its debugging on. So it gets
  // blanks, and the transport sends the password in their place: the request's last field (RFC 4511, 4.2).
  JEXString blanks(password.size(), ' ');
  berval credentials{blanks.size(), blanks.data()};
  int request = 0;
  password_ = password;
  const int sent =
      ldap_sasl_bind(handle_.get(), name.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, &request);
  password_ = {};
  require(sent);

  const int code = resultOf(handle_.get(), nextMessage(handle_.get(), request, deadline_), LDAP_RES_BIND);
  if (code == LDAP_NO_SUCH_OBJECT || code == LDAP_INVALID_DN_SYNTAX) fail(DirectoryError::UserNotFound, code);
  // A server that accepts a name without a password grants only anonymous access (RFC 4513, 5.1.2), which may
  // hide the CRLs.
  const bool unauthenticated =
      !name.empty() && password.empty() && (code == LDAP_SUCCESS || code == LDAP_UNWILLING_TO_PERFORM);
  if (code == LDAP_INVALID_CREDENTIALS || unauthenticated) {
    fail(DirectoryError::InvalidPassword, LDAP_INVALID_CREDENTIALS);
  }
  require(code);
}

std::vector<JEXBuffer> LdapSession::read(const JEXString& entry, std::span<const char* const> attributes,
                                         Deadline deadline) {
  deadline_ = deadline;
  std::vector<char*> wanted;
  for (const char* attribute : attributes) wanted.push_back(const_cast<char*>(attribute));
  wanted.push_back(nullptr);

  LDAP* handle = handle_.get();
  int request = 0;
  require(ldap_search_ext(handle, entry.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", wanted.data(), 0,
                          nullptr, nullptr, nullptr, LDAP_NO_LIMIT, &request));

  const Message first = nextMessage(handle, request, deadline);
  if (ldap_msgtype(first.get()) == LDAP_RES_SEARCH_ENTRY) {
    require(resultOf(handle, nextMessage(handle, request, deadline), LDAP_RES_SEARCH_RESULT));
    return valuesOf(handle, first);
  }

  // No other answer shows that there is nothing to read: not a referral, and not a success without the entry.
  const int code = resultOf(handle, first, LDAP_RES_SEARCH_RESULT);
  if (code != LDAP_NO_SUCH_OBJECT) require(code == LDAP_SUCCESS ? LDAP_INSUFFICIENT_ACCESS : code);
  return {};
}

JEXString entryOfUrl(const JEXString& url) {
  initialiseLibldap();
  LDAPURLDesc* parts = nullptr;
  const int error = ldap_url_parse(url.c_str(), &parts);
  if (error == LDAP_URL_ERR_MEM) throw std::bad_alloc();
  if (error != LDAP_URL_SUCCESS) return {};
  const ScopeExit freeParts([&] { ldap_free_urldesc(parts); });
  return JEXString(textOrEmpty(parts->lud_dn));
}

}  // namespace jex
