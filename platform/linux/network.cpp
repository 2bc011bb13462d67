/*
 * Lists the network interfaces of /sys/class/net, leaving out loopback, and reports them as
 * Win32_NetworkAdapter instances. ReadNetInterfaces gathers each interface's attributes, driver
 * and PCI function into NetInterface facts. CollectNetworkAdapters adds the permanent address from
 * a reader function and the PCI product and vendor names, then runs the column table over each
 * interface. NetConnectionStatusOf turns the administrative flag, operational state and carrier
 * into WMI's status code, and it serves both its own column and the decision whether Speed is
 * shown. The permanent address is asked of the drivers through an ethtool ioctl only when the root
 * is the live machine.
 */
#include "platform/linux/network.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/machine_files.h"

namespace tallyvane::machine {

namespace {
// These are the kernel's IFF_UP and IFF_LOOPBACK bits as read from the hexadecimal flags
// attribute, and its ARPHRD link type numbers as read from the decimal type attribute.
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
    // The type is parsed as decimal and the flags below as hexadecimal. A missing or unparsable
    // attribute leaves LinkType at 0 and Flags empty.
    if (const auto t = root.ReadAttribute(base + "/type")) {
      if (const auto v = ParseUnsignedAttribute(*t)) n.LinkType = static_cast<unsigned>(*v);
    }
    if (const auto f = root.ReadAttribute(base + "/flags")) {
      if (const auto v = ParseUnsignedAttribute(*f, 16)) n.Flags = static_cast<unsigned>(*v);
    }
    // Loopback is recognised by either its link type or its flag, so one unreadable attribute does
    // not let it through.
    if (n.LinkType == kArphrdLoopback || (n.Flags && (*n.Flags & kIffLoopback))) continue;
    if (const auto i = root.ReadAttribute(base + "/ifindex")) {
      if (const auto v = ParseUnsignedAttribute(*i)) n.IfIndex = static_cast<unsigned>(*v);
    }
    n.Address = ReadText(root, base + "/address");
    n.OperState = ReadText(root, base + "/operstate");
    if (const auto c = root.ReadAttribute(base + "/carrier")) {
      // Any other text, or no attribute, leaves Carrier unknown, which NetConnectionStatusOf
      // treats as connected when the state is "unknown".
      if (*c == "1") n.Carrier = true;
      else if (*c == "0") n.Carrier = false;
    }
    if (const auto s = root.ReadAttribute(base + "/speed")) n.SpeedMbps = ParseSignedAttribute(*s);
    // Only interfaces backed by hardware have the device link; bridges, tunnels and veth pairs
    // lack it.
    n.Physical = root.Exists(base + "/device");
    n.Wireless = root.Exists(base + "/wireless") || root.Exists(base + "/phy80211");
    if (n.Physical) {
      n.Driver = DriverOf(root, base + "/device");
      // The device link is resolved to its machine path, and a PCI slot found in that path selects
      // the PCI function whose IDs later name the adapter.
      if (const auto path = ResolveMachinePath(root, base + "/device")) {
        if (const auto slot = PciSlotInPath(*path)) n.Pci = ReadPciDevice(root, *slot);
      }
    }
    out.push_back(std::move(n));
  }
  // The sort is stable, so interfaces with equal index keep their listing order, including those
  // whose ifindex could not be read and stays 0.
  std::stable_sort(out.begin(), out.end(), [](const NetInterface& a, const NetInterface& b) { return a.IfIndex < b.IfIndex; });
  return out;
}

int NetConnectionStatusOf(const NetInterface& net) {
  // Missing flags count as administratively up here, which leaves the decision to the state.
  const bool adminUp = net.Flags ? (*net.Flags & kIffUp) != 0 : true;
  const std::string state = net.OperState.value_or("unknown");
  // This is checked before the administrative flag, so a device that is not present reports 4 even
  // when switched off.
  if (state == "notpresent") return 4;
  if (!adminUp) return 0;
  if (state == "up") return 2;
  if (state == "dormant" || state == "testing") return 1;
  if (state == "down" || state == "lowerlayerdown") return 7;
  // "unknown": tunnels and some drivers do not track the state; the carrier tells.
  if (net.Carrier) return *net.Carrier ? 2 : 7;
  // When the state is unknown and the carrier cannot be read, the interface is reported as
  // connected.
  return 2;
}

std::optional<std::vector<std::uint8_t>> ReadPermanentAddress(const std::string& interfaceName) {
  // The name must leave room for the terminating zero of ifr_name, which the zeroed ifreq
  // supplies, so at most IFNAMSIZ - 1 characters are accepted.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return std::nullopt;
  constexpr std::uint32_t kMaxAddressLength = 32;  // the kernel's MAX_ADDR_LEN
  // The request header, then room for the address the kernel writes after it.
  alignas(ethtool_perm_addr) std::uint8_t request[sizeof(ethtool_perm_addr) + kMaxAddressLength] = {};
  ethtool_perm_addr header{};
  header.cmd = ETHTOOL_GPERMADDR;
  // The size field tells the kernel how many address bytes the buffer can take; on return it holds
  // the length of the address written.
  header.size = kMaxAddressLength;
  std::memcpy(request, &header, sizeof header);
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, interfaceName.data(), interfaceName.size());
  ifr.ifr_data = reinterpret_cast<char*>(request);
  // The descriptor only carries the ethtool request and is closed before rc is checked, so every
  // path releases it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  const int rc = ::ioctl(fd, SIOCETHTOOL, &ifr);
  ::close(fd);
  if (rc != 0) return std::nullopt;
  std::memcpy(&header, request, sizeof header);
  // Only lengths from 1 to 32 are copied out; anything else gives nullopt.
  if (header.size == 0 || header.size > kMaxAddressLength) return std::nullopt;
  const std::uint8_t* address = request + sizeof(ethtool_perm_addr);
  return std::vector<std::uint8_t>(address, address + header.size);
}

namespace {

// ======================= Win32_NetworkAdapter

// Bytes as the kernel writes a hardware address, in capitals: "2C:4D:54:AA:BB:01".
std::string AddressText(const std::vector<std::uint8_t>& bytes) {
  // For example, {0x2c, 0x4d, 0x54} gives "2C:4D:54", and an empty vector gives an empty string.
  std::string text;
  for (std::uint8_t b : bytes) {
    // Holds two hex digits and the terminating zero.
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(b));
    if (!text.empty()) text += ':';
    text += pair;
  }
  return text;
}

struct AdapterFacts {
  // Points at an interface of the vector the collector loops over, which must outlive each
  // MapInstance call.
  const NetInterface* Net = nullptr;
  std::optional<std::vector<std::uint8_t>> PermanentAddress;
  std::optional<std::string> Product, Maker;  // from the PCI function, when there is one
  std::optional<std::string> SystemName;
  // Uses the PCI product name when known, and otherwise the interface name such as "eth0".
  std::string Name() const { return Product.value_or(Net->Name); }
  bool Ethernet() const { return Net->LinkType == kArphrdEther; }
  bool Ieee1394() const { return Net->LinkType == kArphrdIeee1394; }
};

constexpr Column<AdapterFacts> NetworkAdapterColumns[] = {
    // Windows reports wired and wireless Ethernet alike as 802.3 adapters.
    {"AdapterType", [](const AdapterFacts& f) {
       // Only Ethernet and IEEE 1394 link types get an adapter type; every other link type gives
       // null.
       return f.Ethernet() ? Text("Ethernet 802.3") : f.Ieee1394() ? Text("1394") : WmiValue::Null();
     }},
    {"AdapterTypeID", [](const AdapterFacts& f) {
       return f.Ethernet() ? Number(0) : f.Ieee1394() ? Number(13) : WmiValue::Null();
     }},
    {"Availability", [](const AdapterFacts&) { return Number(3); }},
    {"Caption", [](const AdapterFacts& f) {
       char index[32];
       // The index is zero-padded to eight digits, so IfIndex 3 with name "eth0" gives "[00000003]
       // eth0".
       std::snprintf(index, sizeof index, "[%08u] ", f.Net->IfIndex);
       return Text(index + f.Name());
     }},
    {"ConfigManagerErrorCode", [](const AdapterFacts& f) {
       // Virtual interfaces get null. A physical one reports 0 when a driver is bound and 28 when
       // none is.
       return f.Net->Physical ? Number(f.Net->Driver ? 0 : 28) : WmiValue::Null();
     }},
    {"CreationClassName", [](const AdapterFacts&) { return Text("Win32_NetworkAdapter"); }},
    {"Description", [](const AdapterFacts& f) { return Text(f.Name()); }},
    {"DeviceID", [](const AdapterFacts& f) { return Text(std::to_string(f.Net->IfIndex)); }},
    {"Index", [](const AdapterFacts& f) { return Number(f.Net->IfIndex); }},
    {"Installed", [](const AdapterFacts&) { return Flag(true); }},
    {"InterfaceIndex", [](const AdapterFacts& f) { return Number(f.Net->IfIndex); }},
    {"MACAddress", [](const AdapterFacts& f) {
       // An upper-cased copy of the kernel's text, given only for Ethernet and IEEE 1394 links.
       if (!f.Net->Address || !(f.Ethernet() || f.Ieee1394())) return WmiValue::Null();
       return Text(ToUpperAscii(*f.Net->Address));
     }},
    {"Manufacturer", [](const AdapterFacts& f) { return Text(f.Maker); }},
    {"Name", [](const AdapterFacts& f) { return Text(f.Name()); }},
    {"NetConnectionID", [](const AdapterFacts& f) { return Text(f.Net->Name); }},
    {"NetConnectionStatus", [](const AdapterFacts& f) { return Number(NetConnectionStatusOf(*f.Net)); }},
    {"NetEnabled", [](const AdapterFacts& f) { return Flag(f.Net->Flags ? (*f.Net->Flags & kIffUp) != 0 : false); }},
    // Shown for the same kinds of link as MACAddress, and written the same way.
    {"PermanentAddress", [](const AdapterFacts& f) {
       if (!f.PermanentAddress || !(f.Ethernet() || f.Ieee1394())) return WmiValue::Null();
       return Text(AddressText(*f.PermanentAddress));
     }},
    {"PhysicalAdapter", [](const AdapterFacts& f) { return Flag(f.Net->Physical); }},
    {"PNPDeviceID", [](const AdapterFacts& f) { return f.Net->Pci ? Text(PciPnpDeviceId(*f.Net->Pci)) : WmiValue::Null(); }},
    {"PowerManagementSupported", [](const AdapterFacts&) { return Flag(false); }},
    {"ProductName", [](const AdapterFacts& f) { return Text(f.Name()); }},
    {"ServiceName", [](const AdapterFacts& f) { return Text(f.Net->Driver); }},
    // Bits per second, known only while the link is up.
    {"Speed", [](const AdapterFacts& f) {
       const auto& mbps = f.Net->SpeedMbps;
       // A speed is shown only at status 2. A missing, zero or negative value (the kernel writes
       // -1 when unknown) gives null.
       if (NetConnectionStatusOf(*f.Net) != 2 || !mbps || *mbps <= 0) return WmiValue::Null();
       // Converts megabits to bits, so 1000 Mb/s gives 1000000000.
       return Number(static_cast<std::uint64_t>(*mbps) * 1000000u);
     }},
    {"SystemCreationClassName", [](const AdapterFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const AdapterFacts& f) { return Text(f.SystemName); }},
};

}  // namespace

bool CollectNetworkAdapters(const SysRoot& root, const PermanentAddressReader& permanentAddress,
                            const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& instances) {
  // The names are loaded once for the whole call and shared by every adapter.
  const auto& names = DefaultPciNames();
  AdapterFacts f;
  // The facts object is reused across interfaces. Every per-interface field is set again on each
  // pass, so nothing carries over from the previous adapter.
  f.SystemName = ComputerName(root);
  // The returned vector lives until the loop ends, so f.Net stays valid while MapInstance reads
  // it.
  for (const auto& net : ReadNetInterfaces(root)) {
    f.Net = &net;
    // Without a reader, every permanent address is null.
    f.PermanentAddress = permanentAddress ? permanentAddress(net.Name) : std::nullopt;
    // Drivers without a burnt-in address (virtual ones, many USB ones) answer zeros.
    if (f.PermanentAddress && std::all_of(f.PermanentAddress->begin(), f.PermanentAddress->end(),
                                          [](std::uint8_t b) { return b == 0; })) {
      f.PermanentAddress.reset();
    }
    // Both names are looked up by PCI IDs. An interface without a PCI function gets neither name
    // and falls back to its own name.
    f.Product = net.Pci ? names.Device(net.Pci->VendorId, net.Pci->DeviceId) : std::nullopt;
    f.Maker = net.Pci ? names.Vendor(net.Pci->VendorId) : std::nullopt;
    instances.push_back(MapInstance(schema, NetworkAdapterColumns, f));
  }
  // Always returns success; no interfaces simply means no instances.
  return true;
}

namespace {

bool CollectMachineNetworkAdapters(const SysRoot& root, const wmi::WmiClassSchema& schema,
                                   std::vector<wmi::WmiInstance>& instances) {
  // Only the live root has drivers to ask, so any other root passes an empty reader.
  const PermanentAddressReader live = root.Root() == "/" ? PermanentAddressReader(ReadPermanentAddress) : nullptr;
  return CollectNetworkAdapters(root, live, schema, instances);
}

// Derived from the column table, so the advertised properties match the columns filled.
constexpr auto NetworkAdapterProperties = PropertiesOf(NetworkAdapterColumns);

}  // namespace

const ClassCollector NetworkAdapterCollector{CollectMachineNetworkAdapters, NetworkAdapterProperties};

}  // namespace tallyvane::machine
