// A blocking TCP client on 127.0.0.1 (or another address of this machine) for tests that
// talk to a real inventory server. It has a receive limit, so a server that stays silent
// fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tallyvane::test_support {

// A socket connected to 127.0.0.1:port, or -1 with errno telling why. A `receiveBuffer`
// above 0 sets SO_RCVBUF before connecting: a small one keeps the system from taking in
// much of an answer that the client does not read. A `source` (another loopback address,
// "127.0.0.2") is the address the connection comes from.
inline int ConnectLoopback(int port, int receiveBuffer = 0, const char* source = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (source) {
    ::inet_pton(AF_INET, source, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
  }
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A socket connected to `address` (IPv4 or IPv6, "::1") and port, or -1 with errno
// telling why. Throws std::invalid_argument when `address` is no address.
inline int ConnectAddress(const std::string& address, int port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
  } else if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
  } else {
    throw std::invalid_argument("not an address: " + address);
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

class TLoopbackClient {
 public:
  // Throws std::runtime_error when nobody accepts on the port.
  // A `receiveBuffer` above 0 sets SO_RCVBUF before connecting: a small one keeps the
  // system from taking in much of an answer that the client does not read. A `source`
  // (another loopback address, "127.0.0.2") is the address the connection comes from.
  explicit TLoopbackClient(int port, int receiveBuffer = 0, const char* source = nullptr) : port_(port) {
    fd_ = ConnectLoopback(port, receiveBuffer, source);
    if (fd_ < 0) throw std::runtime_error(Failure("connect", errno));
    LimitSilence();
  }
  // Connects to `address` without throwing, for tests of peers the server refuses (whose
  // reset may reach the connect): Connected() and Error() tell how it went.
  TLoopbackClient(const std::string& address, int port) : address_(address), port_(port) {
    fd_ = ConnectAddress(address, port);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    LimitSilence();
  }
  ~TLoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  TLoopbackClient(const TLoopbackClient&) = delete;
  TLoopbackClient& operator=(const TLoopbackClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // The socket, for tests that read at a pace of their own.
  int Fd() const { return fd_; }
  // Why the connect failed (errno); 0 when it did not.
  int Error() const { return error_; }

  void Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close first; what was received tells the story
      sent += static_cast<std::size_t>(n);
    }
  }

  // Ends the request: the server reads the end of the stream, while this socket (and its
  // owner, which the server looks up for a loopback peer) stays until it is destroyed.
  void EndSending() { ::shutdown(fd_, SHUT_WR); }

  // Closes at once with a reset, as a client that crashed or gave up.
  void Reset() {
    if (fd_ < 0) return;
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
  }

  // Every byte until the server closes. Throws when the server stays silent too long.
  std::string ReceiveAll() {
    bool reset = false;
    return ReceiveAll(reset);
  }
  // The same; `reset` tells whether the server ended with a reset rather than a clean
  // close (a cut answer).
  std::string ReceiveAll(bool& reset) {
    reset = false;
    std::string received;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return received;
      if (n < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
          throw std::runtime_error(Failure("the server stayed silent for " + std::to_string(SilenceLimitSeconds) +
                                               " s after " + std::to_string(received.size()) + " bytes: recv",
                                           error));
        }
        reset = true;  // the server reset the connection (or closed with bytes unread)
        return received;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  static constexpr int SilenceLimitSeconds = 15;

  void LimitSilence() {
    timeval limit{SilenceLimitSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  // "<what> on <address>:<port>: <the system's text for error>"
  std::string Failure(const std::string& what, int error) const {
    return what + " on " + address_ + ":" + std::to_string(port_) + ": " + std::strerror(error);
  }

  std::string address_ = "127.0.0.1";
  int port_ = 0;
  int fd_ = -1;
  int error_ = 0;
};

// Connects, sends `request` and returns all bytes until the server closes.
inline std::string Exchange(int port, const std::string& request) {
  TLoopbackClient client(port);
  client.Send(request);
  return client.ReceiveAll();
}

}  // namespace tallyvane::test_support
