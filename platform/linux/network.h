// Network adapters: the interfaces of /sys/class/net, named after the PCI function behind
// them where there is one. Class: Win32_NetworkAdapter.
#pragma once

#include <cstdint>
#include <functional>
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

// The permanent hardware address the driver of an interface reports (what `ethtool -P`
// shows), as its bytes; nullopt when the driver does not answer. Zeros mean none.
using PermanentAddressReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& interfaceName)>;
// This machine's answer: the ETHTOOL_GPERMADDR request on a datagram socket.
std::optional<std::vector<std::uint8_t>> ReadPermanentAddress(const std::string& interfaceName);

// ---- Classes

// The adapters under the root, the permanent addresses from the reader (none without one).
bool CollectNetworkAdapters(const SysRoot& root, const PermanentAddressReader& permanentAddress,
                            const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& instances);

// Asks this machine's drivers for the permanent addresses only on the live root: a fixture
// tree has no drivers behind it.
extern const ClassCollector NetworkAdapterCollector;

}  // namespace tallyvane::machine
