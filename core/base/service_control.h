// Installing, removing, starting and stopping the service program (a systemd unit).
// Every failure is silent: a service that does not exist, is already installed, already
// runs or is already stopped changes nothing and gives no message.
#pragma once

#include <string>

namespace tallyvane {

// The service's name and display name.
inline constexpr const char* ServiceProgramName = "Tallyvane";

// Asks for the start without waiting for it.
void StartServiceByName(const std::string& ServiceName);
// Sends the stop request without waiting for the service to stop.
void StopServiceByName(const std::string& ServiceName);
// Registers BinaryPath (quoted, so blanks cannot split it) to start with the system.
void InstallServiceByName(const std::string& ServiceName, const std::string& DisplayName,
                          const std::string& BinaryPath);
void RemoveServiceByName(const std::string& ServiceName);

}  // namespace tallyvane
