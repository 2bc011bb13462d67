// Network adapters: the interfaces of /sys/class/net, named after the PCI function behind
// them where there is one. Class: Win32_NetworkAdapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/linux/pci.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

struct NetInterface {
  std::string Name;                         // "eth0"
  unsigned IfIndex = 0;
  unsigned LinkType = 0;                    // ARPHRD_* from "type"
  std::optional<std::string> Address;       // hardware address as the kernel writes it
  std::optional<std::string> OperState;     // "up", "down", "dormant", "unknown", ...
  std::optional<bool> Carrier;
  std::optional<unsigned> Flags;            // IFF_* from "flags"
  std::optional<std::int64_t> SpeedMbps;    // -1 or missing when unknown
  bool Physical = false;                    // backed by a device (not a bridge, tunnel, veth, ...)
  bool Wireless = false;
  std::optional<std::string> Driver;
  std::optional<PciDevice> Pci;             // the PCI function behind it, when there is one
};

// Every interface but loopback, in interface index order.
std::vector<NetInterface> ReadNetInterfaces(const SysRoot& root);

// WMI's connection status for the interface's state: 0 disconnected (switched off),
// 1 connecting, 2 connected, 4 hardware not present, 7 media disconnected.
int NetConnectionStatusOf(const NetInterface& net);

// ---- Classes

extern const ClassCollector NetworkAdapterCollector;

}  // namespace tallyvane::machine
