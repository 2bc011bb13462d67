#include "core/base/service_control.h"

#include "platform/scm/scm.h"

namespace tallyvane {

void StartServiceByName(const std::string& ServiceName) { scm::StartService(ServiceName); }

void StopServiceByName(const std::string& ServiceName) { scm::StopService(ServiceName); }

void InstallServiceByName(const std::string& ServiceName, const std::string& DisplayName,
                          const std::string& BinaryPath) {
  scm::InstallService(ServiceName, DisplayName, BinaryPath);
}

void RemoveServiceByName(const std::string& ServiceName) { scm::RemoveService(ServiceName); }

}  // namespace tallyvane
