// This computer's IPv4 address: the one rule that both the computer summary (day
// document, desktop labels) and the TCP server's answer record use, so that they name the
// same address, and it is the address other machines reach this one at.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysroot/sysroot.h"

namespace tallyvane {

// One IPv4 address of a network interface ("eth0", "192.0.2.7"), and whether the
// interface is up.
struct InterfaceIPv4 {
  std::string Interface;
  std::string Address;  // dotted quad
  bool Up = false;
};

// The address chosen from the kernel's IPv4 route table (the text of /proc/net/route) and
// the interfaces' addresses, in their order:
//  1. the first address of the interface that carries the default route (destination and
//     mask 0, route up); of several default routes the one with the lowest metric whose
//     interface is up and has an address;
//  2. without such a route, the first address of an interface that is up and is neither
//     loopback (127/8) nor link-local (169.254/16);
//  3. otherwise nothing: the caller falls back to its host name.
std::optional<std::string> ChooseLocalIPv4(std::string_view routeTable, std::span<const InterfaceIPv4> interfaces);

// The first IPv4 address that a hosts file (the text of /etc/hosts) gives the name,
// compared without regard to case; nothing when no line names it.
std::optional<std::string> HostsFileIPv4(std::string_view hostsText, std::string_view hostName);

// The IPv4 addresses of the live machine's interfaces (getifaddrs), in its order; empty
// when they cannot be listed.
std::vector<InterfaceIPv4> ReadInterfaceAddresses();

struct LocalAddressAnswer {
  std::string Address;      // empty when none was found
  std::string Failure;      // why not, when Address is empty
};

// The address of the machine under `root` by the rule above, `hostName` being its name.
// On the live root ("/") the interfaces come from getifaddrs and the last resort is the
// resolver's first IPv4 address for the host name (getaddrinfo). Under any other root (a
// fixture tree) the route table is the root's, but interface addresses are not kept in
// files, so the rule finds none there and the name is looked up in the root's own
// /etc/hosts: a fixture tree is on no network, and the live resolver would answer for
// (or wait on) the real one.
LocalAddressAnswer FindLocalIPv4(const machine::SysRoot& root, const std::string& hostName);

// The machine under the root folder every source reads (TALLYVANE_SYSROOT, else "/"):
// its name (machine::ComputerName: the kernel's host name, what gethostname gives on the
// live root) and FindLocalIPv4's answer for it. HostName is empty when the machine does
// not say its name; no address is looked for then and Failure stays empty.
struct LocalHostAnswer {
  std::string HostName;
  LocalAddressAnswer Address;
};
LocalHostAnswer FindLocalHost();

}  // namespace tallyvane
