/*
 * Gives tests peers on the loopback interface: a bare port that can refuse, stay silent or accept,
 * and a slapd child process on such a port. The port is reserved first, and the server's folder
 * and URL are derived from it. Starting loads the entries offline, forks the server and waits
 * until it accepts a connection. The process id ties the rest together: zero means that there is
 * no child to signal or reap.
 */
#include "directory/servers.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>

#include "support/workspace.h"

namespace jex::test {
namespace {

// The password is kept as a digest, so that no copy of it lies in this process's memory.
constexpr const char* kConfiguration = R"(
include /etc/ldap/schema/core.schema
modulepath /usr/lib/ldap
moduleload back_mdb
moduleload retcode
allow bind_v2 bind_anon_dn

database mdb
suffix ""
directory .
dbnosync
rootdn cn=reader
rootpw {SHA}XEgevZsNqCg1GweDp/Ft8n2yrfU=
access to * by * none

overlay retcode
retcode-parent ou=answers
retcode-item cn=unknown 0x20 op=bind
retcode-item cn=locked 0x13 op=bind
retcode-item cn=busy 0x33 op=bind,search
retcode-item cn=forbidden 0x32 op=search
retcode-item cn=hidden 0x00 op=search
)";

void must(bool succeeded, const std::string& what) {
  if (!succeeded) throw std::runtime_error("cannot " + what);
}

sockaddr_in loopback(int port) {
  return {AF_INET, htons(static_cast<uint16_t>(port)), {htonl(INADDR_LOOPBACK)}, {}};
}

FileDescriptor newSocket() { return FileDescriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Takes a new socket for each try, since POSIX leaves a socket's state unspecified after a failed
// connect.
bool isListening(int port) {
  const sockaddr_in address = loopback(port);
  return connect(newSocket().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// In LDIF the double colon marks base64. -w0 prevents wrapping, as a bare line break would end the
// value.
std::string line(const std::string& attribute, ByteView value) {
  writeBytes("value", value);
  return attribute + ";binary:: " + runCommand("base64 -w0 value") + "\n";
}

}  // namespace

Port::Port() : socket_(newSocket()) {
  const int on = 1;  // Lets a server listen on the port while we hold it.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  // The order counts: the option must precede bind, and only after binding to port 0 can
  // getsockname tell which number the kernel chose.
  must(setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
           bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
           getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size) == 0,
       "find a free port");
  number_ = ntohs(address.sin_port);
}

void Port::listen() const { must(::listen(socket_.get(), SOMAXCONN) == 0, "listen"); }

// The zero timeout makes this a glance at the queue: it never blocks, and the caller stays there
// for accept.
bool Port::hasCaller() const {
  pollfd watched{socket_.get(), POLLIN, 0};
  return poll(&watched, 1, 0) > 0;
}

FileDescriptor Port::accept() const { return FileDescriptor(::accept(socket_.get(), nullptr, nullptr)); }

std::string entry(const std::string& name, const Values& values) {
  std::string ldif = "dn: " + name + "\nobjectClass: applicationProcess\nobjectClass: extensibleObject\n";
  for (const auto& [attribute, value] : values) ldif += line(attribute, value);
  return ldif + "\n";
}

Slapd::Slapd() {
  std::filesystem::create_directory(folder_);
  writeText(folder_ + "/slapd.conf", kConfiguration);
}

void Slapd::start(const std::string& ldif) {
  writeText(folder_ + "/entries", ldif);
  // slapadd writes the database files directly, so it runs before the server opens them. Both
  // commands change folder first because the configuration says "directory .".
  runCommand("cd " + folder_ + " && /usr/sbin/slapadd -f slapd.conf -l entries");

  // exec replaces the shell, so process_ is slapd itself and signals reach it. -d also keeps slapd
  // from detaching.
  const std::string command =
      "cd " + folder_ + " && exec /usr/sbin/slapd -f slapd.conf -d stats -h " + url() + " >>log 2>&1";
  process_ = fork();
  must(process_ >= 0, "fork");
  if (process_ == 0) {
    // Survives the exec, so the server does not outlive a test that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    _exit(EXIT_FAILURE);
  }
  while (!isListening(port())) {
    // WNOHANG gives 0 while the child runs. Otherwise the id is cleared before throwing, so that
    // kill() cannot signal a process that is already reaped.
    if (waitpid(process_, nullptr, WNOHANG) != 0) {
      process_ = 0;
      must(false, "start slapd: " + log());
    }
    jex_sleep(10);
  }
}

void Slapd::kill() {
  if (process_ <= 0) return;
  ::kill(process_, SIGKILL);
  // Reaps the child and clears the id, which makes the destructor's call harmless after an
  // explicit kill.
  waitpid(std::exchange(process_, 0), nullptr, 0);
}

void Slapd::freeze() const {
  // WUNTRACED lets waitpid return once the child has stopped, so the silence has begun when this
  // returns.
  must(process_ > 0 && ::kill(process_, SIGSTOP) == 0 && waitpid(process_, nullptr, WUNTRACED) > 0,
       "stop slapd");
}

void Slapd::thaw() const { must(process_ > 0 && ::kill(process_, SIGCONT) == 0, "continue slapd"); }

void Slapd::replace(const std::string& name, const std::string& attribute, ByteView value) const {
  writeText("change", "dn: " + name + "\nchangetype: modify\nreplace: " + attribute + ";binary\n" +
                          line(attribute, value));
  runCommand("ldapmodify -x -f change -H " + url() + " -D " + kReader + " -w '" + kReaderPassword + "'");
}

std::string Slapd::log() const { return readText(folder_ + "/log"); }

}  // namespace jex::test
