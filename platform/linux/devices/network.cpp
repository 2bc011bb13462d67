#include "platform/linux/devices/network.h"

#include <algorithm>
#include <cstdio>

#include "foundation/text.h"
#include "platform/linux/devices/device_common.h"

namespace tallyvane::machine::devices {

namespace {
constexpr unsigned kIffUp = 0x1;
constexpr unsigned kIffLoopback = 0x8;
constexpr unsigned kArphrdEther = 1;
constexpr unsigned kArphrdIeee1394 = 24;
constexpr unsigned kArphrdLoopback = 772;
}  // namespace

std::vector<NetInterface> ReadNetInterfaces(const SysRoot& root) {
  std::vector<NetInterface> out;
  for (const auto& name : root.ListDir("/sys/class/net")) {
    const std::string base = "/sys/class/net/" + name;
    NetInterface n;
    n.Name = name;
    if (const auto t = root.ReadAttribute(base + "/type")) {
      if (const auto v = ParseUnsigned(*t)) n.LinkType = static_cast<unsigned>(*v);
    }
    if (const auto f = root.ReadAttribute(base + "/flags")) {
      if (const auto v = ParseUnsigned(*f, 16)) n.Flags = static_cast<unsigned>(*v);
    }
    if (n.LinkType == kArphrdLoopback || (n.Flags && (*n.Flags & kIffLoopback))) continue;
    if (const auto i = root.ReadAttribute(base + "/ifindex")) {
      if (const auto v = ParseUnsigned(*i)) n.IfIndex = static_cast<unsigned>(*v);
    }
    n.Address = NonEmpty(root.ReadAttribute(base + "/address"));
    n.OperState = NonEmpty(root.ReadAttribute(base + "/operstate"));
    if (const auto c = root.ReadAttribute(base + "/carrier")) {
      if (*c == "1") n.Carrier = true;
      else if (*c == "0") n.Carrier = false;
    }
    if (const auto s = root.ReadAttribute(base + "/speed")) n.SpeedMbps = ParseSigned(*s);
    n.Physical = root.Exists(base + "/device");
    n.Wireless = root.Exists(base + "/wireless") || root.Exists(base + "/phy80211");
    if (n.Physical) {
      n.Driver = DriverOf(root, base + "/device");
      if (const auto path = ResolveMachinePath(root, base + "/device")) {
        if (const auto slot = PciSlotInPath(*path)) n.Pci = ReadPciDevice(root, *slot);
      }
    }
    out.push_back(std::move(n));
  }
  std::stable_sort(out.begin(), out.end(), [](const NetInterface& a, const NetInterface& b) { return a.IfIndex < b.IfIndex; });
  return out;
}

int NetConnectionStatusOf(const NetInterface& net) {
  const bool adminUp = net.Flags ? (*net.Flags & kIffUp) != 0 : true;
  const std::string state = net.OperState.value_or("unknown");
  if (state == "notpresent") return 4;
  if (!adminUp) return 0;
  if (state == "up") return 2;
  if (state == "dormant" || state == "testing") return 1;
  if (state == "down" || state == "lowerlayerdown") return 7;
  // "unknown": tunnels and some drivers do not track the state; the carrier tells.
  if (net.Carrier) return *net.Carrier ? 2 : 7;
  return 2;
}

wmi::WmiInstance MapNetworkAdapter(const NetInterface& net, const PciNames& names,
                                   const wmi::WmiClassSchema& schema,
                                   const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  std::optional<std::string> product;
  std::optional<std::string> maker;
  if (net.Pci) {
    product = names.Device(net.Pci->VendorId, net.Pci->DeviceId);
    maker = names.Vendor(net.Pci->VendorId);
    b.Set("PNPDeviceID", PciPnpDeviceId(*net.Pci));
  }
  const std::string name = product.value_or(net.Name);
  char caption[32];
  std::snprintf(caption, sizeof caption, "[%08u] ", net.IfIndex);
  b.Set("DeviceID", std::to_string(net.IfIndex));
  b.Set("Index", net.IfIndex);
  b.Set("InterfaceIndex", net.IfIndex);
  b.Set("Name", name);
  b.Set("Description", name);
  b.Set("ProductName", name);
  b.Set("Caption", std::string(caption) + name);
  b.Set("NetConnectionID", net.Name);
  SetIf(b, "Manufacturer", maker);
  SetIf(b, "ServiceName", net.Driver);
  if (net.Address && (net.LinkType == kArphrdEther || net.LinkType == kArphrdIeee1394)) {
    b.Set("MACAddress", ToUpperAscii(*net.Address));
  }
  if (net.LinkType == kArphrdEther) {
    // Windows reports wired and wireless Ethernet alike as 802.3 adapters.
    b.Set("AdapterType", "Ethernet 802.3");
    b.Set("AdapterTypeID", 0);
  } else if (net.LinkType == kArphrdIeee1394) {
    b.Set("AdapterType", "1394");
    b.Set("AdapterTypeID", 13);
  }
  const int status = NetConnectionStatusOf(net);
  b.Set("NetConnectionStatus", status);
  b.Set("NetEnabled", net.Flags ? (*net.Flags & kIffUp) != 0 : false);
  b.Set("PhysicalAdapter", net.Physical);
  b.Set("Installed", true);
  if (status == 2 && net.SpeedMbps && *net.SpeedMbps > 0) {
    b.Set("Speed", static_cast<std::uint64_t>(*net.SpeedMbps) * 1000000u);
  }
  b.Set("Availability", 3);
  if (net.Physical) b.Set("ConfigManagerErrorCode", net.Driver ? 0 : 28);
  b.Set("PowerManagementSupported", false);
  SetSystemProperties(b, "Win32_NetworkAdapter", systemName);
  return b.Take();
}

bool CollectNetworkAdapters(const SysRoot& root, const wmi::WmiClassSchema& schema,
                            std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  for (const auto& net : ReadNetInterfaces(root)) {
    instances.push_back(MapNetworkAdapter(net, DefaultPciNames(), schema, systemName));
  }
  return true;
}

}  // namespace tallyvane::machine::devices
