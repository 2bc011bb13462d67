#include "platform/system_queries/system_queries.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/scm/scm.h"
#include "platform/system_queries/local_address.h"

namespace tallyvane {

bool GetLocalHostNameAndIP(std::string& HostName, std::string& IP) {
  IP.clear();
  LocalHostAnswer answer = FindLocalHost();
  if (answer.HostName.empty()) return false;
  HostName = std::move(answer.HostName);
  if (answer.Address.Address.empty()) return false;
  IP = std::move(answer.Address.Address);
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
