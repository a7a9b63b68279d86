/*
 * Opens a TCP connection and sends on it, with a deadline on everything but the name lookup. The
 * constructor resolves the host and keeps the first address that accepts; send() then writes its
 * two parts in order. The socket is non-blocking, so the waiting happens in poll(), with a timeout
 * taken from the deadline each time.
 */
#include "jexlyr/directory/socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/exception.h"

namespace jex {
namespace {

using Addresses = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

Addresses resolve(const JEXString& host, int port) {
  addrinfo wanted{};
  wanted.ai_socktype = SOCK_STREAM;
  wanted.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &wanted, &found);
  if (error == EAI_MEMORY) throw std::bad_alloc();
  if (error != 0) throw JEXException(DirectoryError::Unreachable, host + ": " + gai_strerror(error));
  return {found, freeaddrinfo};
}

bool awaitWritable(int descriptor, Deadline deadline) {
  pollfd watched{descriptor, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&watched, 1, static_cast<int>(timeLeft(deadline).count()));
    // A positive result may also mean an error or a hang-up, which the caller learns from SO_ERROR
    // or its next send.
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

/// Empty when the address does not accept a connection in time.
FileDescriptor connectTo(const addrinfo& address, Deadline deadline) {
  FileDescriptor connection(
      socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
  if (!connection) return {};
  if (connect(connection.get(), address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) return {};

  // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded.
  int error = 0;
  socklen_t size = sizeof error;
  if (!awaitWritable(connection.get(), deadline) ||
      getsockopt(connection.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    return {};
  }
  return connection;
}

bool sendAll(int descriptor, ByteView bytes, int flags, Deadline deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = send(descriptor, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
    if (sent >= 0) {
      bytes = bytes.subspan(static_cast<size_t>(sent));
    } else if (errno != EAGAIN || !awaitWritable(descriptor, deadline)) {
      // Part of the bytes may have gone out by now, so the stream cannot be used for another
      // request.
      return false;
    }
  }
  return true;
}

}  // namespace

std::chrono::milliseconds timeLeft(Deadline deadline) {
  using std::chrono::milliseconds;
  // Rounding up turns 0.3 ms into 1, so that poll() does not give up early. The floor of zero
  // matters because poll() takes a negative timeout as endless.
  return std::max(std::chrono::ceil<milliseconds>(deadline - Deadline::clock::now()), milliseconds::zero());
}

Socket::Socket(const JEXString& host, int port, Deadline deadline) {
  const Addresses addresses = resolve(host, port);
  // With ten seconds left and three silent addresses, the waits are 5, 2.5 and 2.5 seconds.
  for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
    // An address that swallows packets must leave time for the next.
    descriptor_ = connectTo(*address, address->ai_next ? deadline - timeLeft(deadline) / 2 : deadline);
    if (descriptor_) return;
  }
  throw JEXException(DirectoryError::Unreachable,
                     host + " accepts no connection on port " + std::to_string(port));
}

bool Socket::send(ByteView head, ByteView tail, Deadline deadline) const noexcept {
  // MSG_MORE holds the head back until the tail joins it, so it is set only when a tail follows.
  return sendAll(descriptor(), head, tail.empty() ? 0 : MSG_MORE, deadline) &&
         sendAll(descriptor(), tail, 0, deadline);
}

}  // namespace jex
