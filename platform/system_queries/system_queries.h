// Facts of the computer summary and the driver list, asked of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyvane {

// The computer's name and IPv4 address, of the machine under the root folder
// (TALLYVANE_SYSROOT, else "/"), by FindLocalHost (local_address.h: the kernel's host
// name; the default route's interface address first, the name's lookup last). False
// when either is missing; HostName is set as soon as the name is known, IP is
// cleared first.
bool GetLocalHostNameAndIP(std::string& HostName, std::string& IP);

// The name of the user the program runs as (the effective user).
void GetLoggedOnUserName(std::string& Name);

// Service type bits and the state value every caller passes.
inline constexpr std::uint32_t ServiceKernelDriver = 0x1;
inline constexpr std::uint32_t ServiceFileSystemDriver = 0x2;
inline constexpr std::uint32_t ServiceRecognizerDriver = 0x8;
inline constexpr std::uint32_t ServiceStateAll = 3;

// The kernel's drivers (modules built in, loaded, and installed but not loaded, the
// drivers registered on its buses, its file systems that need a device), each once, in a
// stable order; the two lists correspond index by index. False when the
// driver list cannot be read at all (the lists are then untouched). MachineName must be
// empty (this computer).
bool EnumerateServices(const std::string& MachineName, std::uint32_t ServiceType,
                       std::uint32_t ServiceState, std::vector<std::string>& ServiceNames,
                       std::vector<std::string>& DisplayNames);

}  // namespace tallyvane
