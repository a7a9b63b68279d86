// Servers on the loopback interface. What goes wrong here throws, and so fails the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "base/file.h"

namespace jex::test {

inline constexpr const char* kLoopback = "127.0.0.1";

/// A free port, which stays ours. It refuses connections until someone listens.
class Port {
 public:
  Port();
  int number() const { return number_; }
  std::string url() const { return std::string("ldap://") + kLoopback + ":" + std::to_string(number_); }

  /// From now on connections are established, and nothing is said on them.
  void listen() const;
  bool hasCaller() const;
  FileDescriptor accept() const;

 private:
  FileDescriptor socket_;
  int number_ = 0;
};

/// Attributes, each with one binary value.
using Values = std::vector<std::pair<std::string, JEXBuffer>>;

/// The LDIF of an entry that may have any attribute.
std::string entry(const std::string& name, const Values& values);

/// OpenLDAP's server, with its files in a new folder under the current one. Any name may be an entry. Only
/// kReader sees them, and a few names give set answers: see the configuration.
class Slapd {
 public:
  static constexpr const char* kReader = "cn=reader";
  static constexpr const char* kReaderPassword = "forty-two bytes of password for the reader";

  Slapd();
  ~Slapd() { kill(); }

  /// Adds entries, without any check of their values, and starts the server.
  void start(const std::string& ldif = {});
  void kill();
  /// The server keeps its connections and accepts new ones, but says nothing.
  void freeze() const;
  void thaw() const;
  /// Sets an attribute while the server runs.
  void replace(const std::string& name, const std::string& attribute, ByteView value) const;

  int port() const { return port_.number(); }
  std::string url() const { return port_.url(); }
  /// Connections and requests so far.
  std::string log() const;

 private:
  Port port_;
  std::string folder_ = "slapd-" + std::to_string(port_.number());
  pid_t process_ = 0;
};

}  // namespace jex::test
