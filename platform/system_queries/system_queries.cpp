#include "platform/system_queries/system_queries.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/scm/scm.h"

namespace tallyvane {

bool GetLocalHostNameAndIP(std::string& HostName, std::string& IP) {
  IP.clear();
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  HostName = name;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &answer) != 0 || !answer) return false;
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(answer);
  if (!ok) return false;
  IP = text;
  return true;
}

void GetLoggedOnUserName(std::string& Name) {
  const uid_t uid = ::geteuid();
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    Name = found->pw_name;
  } else {
    // A user without a passwd entry (common in containers) is known by its number.
    Name = std::to_string(uid);
  }
}

bool EnumerateServices(const std::string& MachineName, std::uint32_t ServiceType,
                       std::uint32_t ServiceState, std::vector<std::string>& ServiceNames,
                       std::vector<std::string>& DisplayNames) {
  if (!MachineName.empty()) return false;  // only this computer's drivers are known
  const auto drivers = scm::EnumerateKernelDrivers();
  if (!drivers) return false;
  for (const auto& driver : *drivers) {
    const std::uint32_t type = driver.FileSystem ? ServiceFileSystemDriver : ServiceKernelDriver;
    if ((ServiceType & type) == 0) continue;
    const std::uint32_t state = driver.Active ? 1u : 2u;  // active, inactive
    if ((ServiceState & state) == 0) continue;
    ServiceNames.push_back(driver.Name);
    DisplayNames.push_back(driver.Description.empty() ? driver.Name : driver.Description);
  }
  return true;
}

}  // namespace tallyvane
