// Making, inserting and freeing connection records.
#include <fcntl.h>
#include <ldap.h>
#include <sys/mman.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "directory/fixture.h"

namespace jex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class ConnectionRecord : public WithDirectory {};

TEST_F(ConnectionRecord, TellsHowTheBindWent) {
  server.start();
  const Port closed;
  const int open = server.port();
  const char* const reader = Slapd::kReader;
  const char* const right = Slapd::kReaderPassword;
  // The code and the flag tell different things. A server that is down or busy still gives a
  // usable record and JEXKM_OK, with the flag at 1, whereas a refused bind gives an error and no
  // record. With bad parameters no bind is tried and the flag is 0.
  const struct {
    const char* what;
    const char* host;
    int port;
    const char* name;
    const char* password;
    int code;
    uint32_t flag;
  } cases[] = {
      {"the reader", kLoopback, open, reader, right, JEXKM_OK, 0},
      {"by host name", "localhost", open, reader, right, JEXKM_OK, 0},
      {"anonymous", kLoopback, open, nullptr, nullptr, JEXKM_OK, 0},
      {"wrong password", kLoopback, open, reader, "wrong", JEXKM_ERR_LDAP_INVALID_PASSWORD, 1},
      {"a name that the server takes on trust", kLoopback, open, reader, nullptr,
       JEXKM_ERR_LDAP_INVALID_PASSWORD, 1},
      {"unknown user, not told apart", kLoopback, open, "cn=nobody", right, JEXKM_ERR_LDAP_INVALID_PASSWORD,
       1},
      {"unknown user", kLoopback, open, "cn=unknown,ou=answers", right, JEXKM_ERR_LDAP_USER_NOT_FOUND, 1},
      {"no name at all", kLoopback, open, "reader", right, JEXKM_ERR_LDAP_USER_NOT_FOUND, 1},
      {"another refusal", kLoopback, open, "cn=locked,ou=answers", right, JEXKM_ERR_LDAP_QUERY_ENTRY_FAILED,
       1},
      {"busy", kLoopback, open, "cn=busy,ou=answers", right, JEXKM_OK, 1},
      {"down", kLoopback, closed.number(), reader, right, JEXKM_OK, 1},
      {"empty host", "", open, reader, right, JEXKM_ERR_PARAMETER, 0},
      {"port too high", kLoopback, open + 65536, reader, right, JEXKM_ERR_PARAMETER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Neither start value is a possible result: 7 is no flag, and the handle is not null. A call
    // that forgot to set one of them would be noticed.
    uint32_t flag = 7;
    JEXKM_LDAP_HANDLE record = &flag;
    EXPECT_CODE(JEXKM_CreateLDAPConnInfoEx(c.host, c.port, c.name, c.password, "extra", 3, &record, &flag),
                c.code);
    EXPECT_EQ(flag, c.flag);
    // This has to be an assertion that ends the test, since a handle left as it was would point at
    // the flag and must not be freed.
    ASSERT_EQ(record != nullptr, c.code == JEXKM_OK);
    JEXKM_FreeLDAPConnInfo(&record);
    EXPECT_EQ(record, nullptr);
  }
}

TEST_F(ConnectionRecord, RefusesMissingArguments) {
  const Port closed;
  // A record without a server is enough, because inserting it makes no use of the connection's
  // state.
  JEXKM_LDAP_HANDLE record = connect(closed.number(), JEXKM_LDAP_CHECK_FAILED);
  uint32_t flag = 0;
  constexpr int kNull = JEXKM_ERR_NULL_PARAMETER;
  EXPECT_CODE(JEXKM_CreateLDAPConnInfo(nullptr, 389, "", "", 3, &record, &flag), kNull);
  EXPECT_CODE(JEXKM_CreateLDAPConnInfo(kLoopback, 389, "", "", 3, nullptr, &flag), kNull);
  EXPECT_CODE(JEXKM_CreateLDAPConnInfo(kLoopback, 389, "", "", 3, &record, nullptr), kNull);
  JEXKM_FreeLDAPConnInfo(nullptr);

  EXPECT_CODE(JEXKM_InsertLDAPConnInfo(nullptr, record), kNull);
  EXPECT_CODE(JEXKM_InsertLDAPConnInfo(validator, nullptr), kNull);
  EXPECT_OK(JEXKM_InsertLDAPConnInfo(validator, record));
  // The pointer itself is unchanged and was accepted just before. Once the set-up of its database
  // is dropped, the validator is answered like a null one.
  OpenDatabase(db).dropValidationSetUp();
  EXPECT_CODE(JEXKM_InsertLDAPConnInfo(validator, record), kNull);
}

TEST_F(ConnectionRecord, SpeaksVersion2OnlyWhenAskedWith20) {
  const Port port;
  port.listen();
  // The number is not simply passed on: 2 yields version 3, as 30 does, and only 20 yields version
  // 2.
  for (const auto& [version, sent] : {std::pair{20, 2}, {2, 3}, {30, 3}}) {
    JEXKM_LDAP_HANDLE record = nullptr;
    uint32_t flag = 0;
    std::array<uint8_t, 14> request{};
    // The accepted socket is a temporary and closes after this read, so the bind gets no answer.
    // The call below is still expected to succeed, as for a server that is down.
    std::jthread listener([&] { EXPECT_EQ(read(port.accept().get(), request.data(), request.size()), 14); });
    EXPECT_OK(JEXKM_CreateLDAPConnInfo(kLoopback, port.number(), nullptr, nullptr, version, &record, &flag));
    // The thread writes into the array, so it has to end before the bytes are compared.
    listener.join();
    EXPECT_THAT(request, testing::ElementsAre(0x30, 12, 2, 1, 1, 0x60, 7, 2, 1, sent, 4, 0, 0x80, 0));
    JEXKM_FreeLDAPConnInfo(&record);
  }
}

TEST_F(ConnectionRecord, MayBeFreedWhileAValidatorUsesIt) {
  // Freeing through the reference also sets the fixture's own entry to null, so its destructor
  // does not free the record again.
  JEXKM_FreeLDAPConnInfo(&useDirectory());
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED);
  // The restart forces a new bind, for which the validator must have kept the name and password
  // itself.
  server.kill();
  server.start();
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED) << "it can still bind";
}

TEST_F(ConnectionRecord, OnlyTheLatestInsertedIsConsulted) {
  const JEXKM_LDAP_HANDLE working = useDirectory();
  const Port closed;
  ASSERT_OK(JEXKM_InsertLDAPConnInfo(validator, connect(closed.number(), JEXKM_LDAP_CHECK_FAILED)));
  // The working record was inserted too and lists this certificate, but it is not asked once
  // another has been inserted.
  EXPECT_CODE(verdictOn(revoked), kNoSource);
  ASSERT_OK(JEXKM_InsertLDAPConnInfo(validator, working));
  EXPECT_OK(verdictOn(leaf));
}

/// Whether the text is anywhere in the process's heap, freed blocks included.
bool isInMemory(std::string_view text) {
  constexpr uint64_t kLargestRegion = 64 << 20;  // Larger ones are a sanitizer's.
  const FileDescriptor memory(open("/proc/self/mem", O_RDONLY));
  // The list is read whole before anything is copied, so the copies made below are not searched
  // themselves.
  std::istringstream regions(readText("/proc/self/maps"));
  for (std::string region; std::getline(regions, region);) {
    // A line starts like 1000-3000 rw-p, in hexadecimal. Parsing stops at the dash, which gives
    // 0x1000 as the beginning and 0x3000 - 0x1000 = 0x2000 as the size.
    const uint64_t begin = std::stoull(region, nullptr, 16);
    const uint64_t size = std::stoull(region.substr(region.find('-') + 1), nullptr, 16) - begin;
    if (region.find(" rw") == std::string::npos || region.ends_with("[stack]") || size > kLargestRegion)
      continue;
    // Mapped for itself, since taking it from the heap would overwrite the evidence.
    void* copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool found = pread(memory.get(), copy, size, static_cast<off_t>(begin)) > 0 &&
                       memmem(copy, size, text.data(), text.size());
    munmap(copy, size);
    if (found) return true;
  }
  return false;
}

TEST_F(ConnectionRecord, ThePasswordIsNeitherTracedNorLeftInMemory) {
  // The allocator overwrites the beginning of a freed block.
  const std::string_view secret = std::string_view(Slapd::kReaderPassword).substr(20);
  ASSERT_OK(JEXKM_StartTrace(nullptr, "trace", JEXKM_TRACE_LEVEL_ALL, 0));
  JEXKM_LDAP_HANDLE& record = useDirectory();
  EXPECT_OK(verdictOn(leaf));
  // This shows that the search does find the text while it is in use. Without it, the later
  // expectation could pass for the wrong reason.
  EXPECT_TRUE(isInMemory(secret));

  // A record that is never handed out must not leave its password behind either.
  JEXKM_LDAP_HANDLE refused = nullptr;
  uint32_t flag = 0;
  EXPECT_CODE(JEXKM_CreateLDAPConnInfo(kLoopback, server.port(), "cn=nobody", Slapd::kReaderPassword, 3,
                                       &refused, &flag),
              JEXKM_ERR_LDAP_INVALID_PASSWORD);
  // Both have to go before the search, since a validator goes on being able to bind after its
  // record is freed.
  JEXKM_FreeLDAPConnInfo(&record);
  JEXKM_FreeCertChainValidator(&validator);
  EXPECT_FALSE(isInMemory(secret));

  JEXKM_StopTrace();
  const std::string trace = readText("trace");
  EXPECT_THAT(trace, Not(HasSubstr(std::string(secret))));
  // These texts show that the calls were traced at all, so that the absence of the password means
  // something.
  for (const char* text : {"JEXKM_CreateLDAPConnectionInfoEx", "ldapConnInfoHandle: ", "LDAPDataSource::ctor",
                           "JEXKM_InsertLDAPConnectionInfo", "getCRLs", "getARLs", "576009", "return: 144",
                           "LDAPDataSource::dtor"}) {
    EXPECT_THAT(trace, HasSubstr(text));
  }
}

TEST_F(ConnectionRecord, NeitherFollowsNorChangesTheSettingsOfAHostThatUsesLibldap) {
  const Port decoy;
  decoy.listen();
  // libldap reads a file of this name from the working directory. Each setting would do visible
  // harm if followed: another server, another version, referrals, or a local address that cannot
  // be bound.
  writeText("ldaprc", "URI " + decoy.url() +
                          "\nBASE cn=CA\nVERSION 2\nREFERRALS on\nDEREF always\nTIMEOUT 0\n" +
                          "SOCKET_BIND_ADDRESSES 192.0.2.1\n");
  // These are the global defaults, read through a null handle, which a host would share with the
  // library.
  const auto settings = [] {
    std::array<int, 4> values{};
    ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &values[0]);
    ldap_get_option(nullptr, LDAP_OPT_DEREF, &values[1]);
    ldap_get_option(nullptr, LDAP_OPT_REFERRALS, &values[2]);
    ldap_get_option(nullptr, LDAP_OPT_RESTART, &values[3]);
    return values;
  };
  // The file is read by libldap's first call, which this is unless other tests share the process.
  ldap_set_option(nullptr, LDAP_OPT_URI, decoy.url().c_str());
  const auto before = settings();

  // The directory holds only a referral for this CA. It leads to the decoy and must count as no
  // answer, not as an empty list.
  const TestCert moved = root.issue(caSpec("Moved"));
  useDirectory("dn: cn=Moved\nobjectClass: referral\nobjectClass: extensibleObject\nref: " + decoy.url() +
               "/cn=Moved\n");
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED);
  EXPECT_CODE(validateList(validator, {moved.issue(leafSpec("Leaf")).der, moved.der}), kNoSource);
  // With its own server gone, the library might fall back on the default address, which is the
  // decoy. The second attempt covers the path of reconnecting.
  server.kill();
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_CODE(verdictOn(leaf), kNoSource);

  EXPECT_FALSE(decoy.hasCaller());
  EXPECT_EQ(settings(), before);
}

}  // namespace
}  // namespace jex::test
