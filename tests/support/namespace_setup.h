// Steps shared by the programs that run in namespaces of their own (the whole-program tests
// and the TCP benchmark): the user's mapping into a new user namespace, and the loopback of
// a new network namespace brought up. Header only, so a benchmark can use it without the
// test libraries.
#pragma once

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace tallyvane::test_support {

inline bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Maps `uid` and `gid` (the user's own, taken before the unshare) to root inside the user
// namespace just entered; false when the system refused it.
inline bool MapUserIntoNamespace(uid_t uid, gid_t gid) {
  return WriteProcFile("/proc/self/setgroups", "deny") &&
         WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Brings the loopback of the current network namespace up; "" on success, else why not.
inline std::string BringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  const int error = errno;
  ::close(fd);
  return up ? std::string() : std::string("cannot bring the loopback up: ") + std::strerror(error);
}

}  // namespace tallyvane::test_support
