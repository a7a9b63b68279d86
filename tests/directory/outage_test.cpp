// Servers that are down, silent or broken. None may let a certificate pass.
#include <sys/socket.h>

#include <csignal>
#include <future>
#include <thread>

#include "directory/fixture.h"

namespace jex::test {
namespace {

class DirectoryOutage : public WithDirectory {};

// Waits for bytes without looking at them, and takes what one read returns for a whole request.
// False means that the client hung up or the read failed.
bool awaitRequest(const FileDescriptor& client) {
  char request[1024];
  return recv(client.get(), request, sizeof request, 0) > 0;
}

// Without MSG_NOSIGNAL, a client that has gone would end the test process by SIGPIPE. Instead the
// result is false, which also ends the dripping loop further down.
bool say(const FileDescriptor& client, ByteView bytes) {
  return send(client.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
}

/// The next client, once it has bound.
FileDescriptor nextClient(const Port& port) {
  FileDescriptor client = port.accept();
  EXPECT_TRUE(awaitRequest(client) && say(client, hex("300c02010161070a010004000400")));
  return client;
}

/// The same, once it has sent its first search.
FileDescriptor nextSearcher(const Port& port) {
  FileDescriptor client = nextClient(port);
  EXPECT_TRUE(awaitRequest(client));
  return client;
}

TEST_F(DirectoryOutage, EndsWhenTheServerComesBack) {
  // Nothing listens yet, so the check fails, but the record is made all the same and can be
  // inserted.
  ASSERT_OK(JEXKM_InsertLDAPConnInfo(validator, connect(server.port(), JEXKM_LDAP_CHECK_FAILED)));
  EXPECT_CODE(validate({leaf.der, ca.der}), kNoSource);
  EXPECT_EQ(lastStatus(), ValidationStatus::NoCrlSource);

  server.start(entry("cn=CA", {{kCrl, ca.crl({.revoked = {revoked.serial}})}}));
  EXPECT_OK(verdictOn(leaf));

  server.kill();
  // An earlier good answer does not carry over: the leaf passed a moment ago and has no source
  // now.
  EXPECT_CODE(verdictOn(leaf), kNoSource);
  EXPECT_CODE(verdictOn(revoked), kNoSource);
  server.start();
  EXPECT_OK(verdictOn(leaf));

  // No call is made while the server is down, so the validator still holds the dead connection and
  // has to replace it within the next call.
  server.kill();
  server.start();
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED) << "a restart between two calls goes unnoticed";
}

TEST_F(DirectoryOutage, RaisesNoSignalInTheHost) {
  // The default action ends the process, so a single stray signal would fail the whole run.
  signal(SIGPIPE, SIG_DFL);
  JEXKM_LDAP_HANDLE records[2];
  for (JEXKM_LDAP_HANDLE& record : records) {
    const Port port;
    port.listen();
    // Making the record blocks until its bind is answered, so the answer has to come from another
    // thread.
    auto accepted = std::async(std::launch::async, nextClient, std::cref(port));
    // Taking the handle out leaves null with the fixture, whose destructor then has nothing to
    // free. This test frees it instead.
    record = std::exchange(connect(port.number()), nullptr);

    // After an end of file and then a reset, the very next write is one to a broken pipe.
    const FileDescriptor client = accepted.get();
    // Lingering for zero seconds turns the close at the end of this round into a reset.
    const linger reset{1, 0};
    ASSERT_EQ(shutdown(client.get(), SHUT_WR), 0);
    ASSERT_EQ(setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  }
  ASSERT_OK(JEXKM_InsertLDAPConnInfo(validator, records[0]));
  EXPECT_CODE(verdictOn(leaf), kNoSource);
  for (JEXKM_LDAP_HANDLE& record : records) JEXKM_FreeLDAPConnInfo(&record);  // The second has yet to unbind.
}

TEST_F(DirectoryOutage, ABrokenAnswerIsNoAnswer) {
  const Port port;
  // The port does not listen until the record is made. Otherwise that connection would be queued
  // first and wait for an answer to its bind.
  ASSERT_OK(JEXKM_InsertLDAPConnInfo(validator, connect(port.number(), JEXKM_LDAP_CHECK_FAILED)));
  port.listen();

  const std::string kEndOfResult = "04000400";
  const std::string entry = "3009020102640404003000";
  const std::string done = "300c02010265070a010004000400";
  // The first search gets the answer; should another follow, there is no such entry.
  const auto verdictAfter = [&](const std::string& answer) {
    const std::jthread script([&] {
      const FileDescriptor client = nextSearcher(port);
      say(client, hex(answer));
      if (answer.ends_with(kEndOfResult) && awaitRequest(client))
        say(client, hex("300c02010365070a012004000400"));
    });
    return validateList(validator, {root.der});
  };
  const std::pair<const char*, std::string> cases[] = {
      {"hangs up", ""},
      {"hangs up after the entry", entry},
      {"hangs up within the result", entry + done.substr(0, 12)},
      {"two entries", entry + entry + done},
      {"a reference", "300b020102730604046c646170" + done},
      {"the size limit after the entry", entry + "300c02010265070a010404000400"},
      {"the result of another operation", entry + "300c02010261070a010004000400"},
      {"an attribute cut short", "300e0201026409040030053003047f61" + done},
      {"two gigabytes", "30847fffffff020102"},
      {"not LDAP", "485454502f312e31203430300d0a"},
  };
  for (const auto& c : cases) EXPECT_CODE(verdictAfter(c.second), kNoSource) << c.first;
  // The unbroken answer passes, so the refusals above are due to the damage.
  EXPECT_OK(verdictAfter(entry + done));
}

// The kinds of silence wait side by side, so that the test takes one timeout.
TEST_F(DirectoryOutage, SilenceCostsEachCallerOneTimeout) {
  const JEXKM_LDAP_HANDLE record = useDirectory();
  const Port slow;
  const JEXKM_CERTVAL_HANDLE validators[] = {
      validator, anotherValidator(record), anotherValidator(record),
      anotherValidator(connect(slow.number(), JEXKM_LDAP_CHECK_FAILED))};
  slow.listen();
  server.freeze();

  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      const FileDescriptor client = nextSearcher(slow);
      // A long message is announced and then arrives byte by byte. A timeout that restarted with
      // each byte would never expire.
      say(client, hex("3082ffff020102"));
      while (say(client, hex("00"))) jex_sleep(100);
    });
    for (const JEXKM_CERTVAL_HANDLE each : validators) {
      threads.emplace_back([&, each] { EXPECT_CODE(validateList(each, {leaf.der, ca.der}), kNoSource); });
    }
    connect(server.port(), JEXKM_LDAP_CHECK_FAILED);
  }
  // Leaving the block has joined the threads, so the time covers the slowest caller.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "two timeouts";

  server.thaw();
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED);
  EXPECT_OK(verdictOn(leaf));
}

}  // namespace
}  // namespace jex::test
