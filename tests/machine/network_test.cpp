/*
 * Runs the network adapter class over the desktop and vm fixtures and checks each adapter's
 * connection status, speed, addresses, driver and PnP id. Adapters are listed in interface index
 * order with loopback left out. The permanent address is the one value not read from the tree: it
 * comes from a reader callback that CollectNetworkAdapters calls once per adapter.
 * NetConnectionStatusOf is also tested on its own, over operational state, carrier and interface
 * flags.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include <variant>

#include "platform/linux/network.h"
#include "platform/wmi/wmi.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

// DeviceID "2" and the Caption's "[00000002]" prefix carry the same number, written plainly in one
// and padded to eight digits in the other.
TEST(NetworkAdapterTest, DesktopAdaptersWithStatusSpeedAndNames) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_NetworkAdapter");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 3);  // loopback left out
  EXPECT_EQ(q.Cell(1, "NetConnectionID"), "eno1");
  EXPECT_EQ(q.Cell(1, "NetConnectionStatus"), "2");
  EXPECT_EQ(q.Cell(1, "Speed"), "1000000000");
  EXPECT_EQ(q.Cell(1, "MACAddress"), "2C:4D:54:AA:BB:01");
  EXPECT_EQ(q.Cell(1, "NetEnabled"), "True");
  EXPECT_EQ(q.Cell(1, "PhysicalAdapter"), "True");
  EXPECT_EQ(q.Cell(1, "AdapterTypeID"), "0");
  EXPECT_EQ(q.Cell(1, "ServiceName"), "e1000e");
  EXPECT_EQ(q.Cell(1, "DeviceID"), "2");
  EXPECT_EQ(q.Cell(1, "PNPDeviceID"), "PCI\\VEN_8086&DEV_15BC&SUBSYS_86721043&REV_10\\0000:00:1f.6");
  const auto& names = DefaultPciNames();
  if (names.HasDatabase()) {
    const std::string product = names.Device(0x8086, 0x15BC).value_or("?");
    EXPECT_EQ(q.Cell(1, "Description"), product);
    EXPECT_EQ(q.Cell(1, "Caption"), "[00000002] " + product);
    EXPECT_EQ(q.Cell(1, "Manufacturer"), names.Vendor(0x8086).value_or("?"));
  }
  // Cable out: switched on, no link. Reached through a PCI bridge.
  EXPECT_EQ(q.Cell(2, "NetConnectionID"), "enp3s0");
  EXPECT_EQ(q.Cell(2, "NetConnectionStatus"), "7");
  EXPECT_EQ(q.Cell(2, "Speed"), "NULL");
  EXPECT_EQ(q.Cell(2, "ServiceName"), "r8169");
  // A bridge: listed, with a status, but not physical.
  EXPECT_EQ(q.Cell(3, "NetConnectionID"), "docker0");
  EXPECT_EQ(q.Cell(3, "PhysicalAdapter"), "False");
  EXPECT_EQ(q.Cell(3, "Name"), "docker0");
  EXPECT_EQ(q.Cell(3, "PNPDeviceID"), "NULL");
  EXPECT_NE(q.Cell(3, "NetConnectionStatus"), "NULL");
}

// Returns the single string of a value, "NULL" for a null value, and a marker for anything else. A
// value that is not text then fails the comparison instead of throwing from std::get.
std::string TextOf(const wmi::WmiValue& value) {
  if (value.IsNull) return "NULL";
  if (value.Items.size() != 1 || !std::holds_alternative<std::string>(value.Items[0])) return "<not a text>";
  return std::get<std::string>(value.Items[0]);
}

TEST(NetworkAdapterTest, PermanentAddressIsWhatTheDriverReports) {
  std::vector<std::string> asked;
  // The reader records each name in call order, so the test can check one call per adapter, bridge
  // included.
  const PermanentAddressReader driver = [&](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
    asked.push_back(name);
    if (name == "eno1") return std::vector<std::uint8_t>{0x2c, 0x4d, 0x54, 0xaa, 0xbb, 0x0f};
    // An all-zero address comes out as NULL, the same as a driver that answers nothing.
    if (name == "enp3s0") return std::vector<std::uint8_t>(6, 0);  // no address burnt in
    return std::nullopt;                                          // the bridge's driver does not say
  };
  const wmi::WmiClassSchema& schema = *wmi::FindWmiClassSchema("Win32_NetworkAdapter");
  std::vector<wmi::WmiInstance> instances;
  ASSERT_TRUE(CollectNetworkAdapters(SysRoot(FixturePath("desktop")), driver, schema, instances));
  ASSERT_EQ(instances.size(), 3u);
  EXPECT_EQ(asked, (std::vector<std::string>{"eno1", "enp3s0", "docker0"}));
  const auto permanent = static_cast<std::size_t>(schema.IndexOf("PermanentAddress"));
  const auto current = static_cast<std::size_t>(schema.IndexOf("MACAddress"));
  // Another address set since: the class shows both, written alike.
  EXPECT_EQ(TextOf(instances[0][current]), "2C:4D:54:AA:BB:01");
  EXPECT_EQ(TextOf(instances[0][permanent]), "2C:4D:54:AA:BB:0F");
  EXPECT_EQ(TextOf(instances[1][permanent]), "NULL");
  EXPECT_EQ(TextOf(instances[2][permanent]), "NULL");
}

// QueryDevices has no driver to ask, so every PermanentAddress cell is NULL.
TEST(NetworkAdapterTest, AFixtureTreeHasNoDriverToAskForPermanentAddresses) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_NetworkAdapter");
  ASSERT_EQ(q.Instances, 3);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(q.Cell(n, "PermanentAddress"), "NULL");
}

// These calls ask the running machine. An empty name, an IFNAMSIZ-long name with no room for the
// terminating zero, and a name no interface has all give no value.
TEST(NetworkAdapterTest, ThisMachineRefusesNamesNoInterfaceCanHave) {
  EXPECT_FALSE(ReadPermanentAddress(""));
  EXPECT_FALSE(ReadPermanentAddress(std::string(IFNAMSIZ, 'x')));  // no room for the terminator
  EXPECT_FALSE(ReadPermanentAddress("tv-no-such-0"));
}

// Listing follows interface index, not name. The switched-off ifb0 still appears, with status 0
// and NetEnabled False.
TEST(NetworkAdapterTest, BareVmVirtioNicAndSwitchedOffVirtualOne) {
  const auto q = QueryDevices(SysRoot(FixturePath("vm")), "Win32_NetworkAdapter");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 2);
  EXPECT_EQ(q.Cell(1, "NetConnectionID"), "ifb0");  // index order: ifb0 is 2, eth0 is 4
  EXPECT_EQ(q.Cell(1, "NetConnectionStatus"), "0");
  EXPECT_EQ(q.Cell(1, "NetEnabled"), "False");
  EXPECT_EQ(q.Cell(2, "NetConnectionID"), "eth0");
  EXPECT_EQ(q.Cell(2, "NetConnectionStatus"), "2");
  EXPECT_EQ(q.Cell(2, "PhysicalAdapter"), "True");
  EXPECT_EQ(q.Cell(2, "Speed"), "NULL");  // virtio reports no speed
  EXPECT_EQ(q.Cell(2, "PNPDeviceID"), "PCI\\VEN_1AF4&DEV_1041&SUBSYS_10411AF4&REV_01\\0000:00:03.0");
}

// With operstate removed the status still comes from the carrier. An unreadable speed and a
// removed address file give NULL, and neither drops the adapter.
TEST(NetworkAdapterTest, MissingStateFilesStillListTheAdapter) {
  TreeCopy tree("desktop");
  const std::string eno1 = "/sys/devices/pci0000:00/0000:00:1f.6/net/eno1";
  tree.Remove(eno1 + "/operstate");
  tree.MakeUnreadable(eno1 + "/speed");
  tree.Remove(eno1 + "/address");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_NetworkAdapter");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 3);
  EXPECT_EQ(q.Cell(1, "NetConnectionStatus"), "2");  // the carrier tells
  EXPECT_EQ(q.Cell(1, "Speed"), "NULL");
  EXPECT_EQ(q.Cell(1, "MACAddress"), "NULL");
}

// With the IFF_UP bit (0x1) clear, the status is 0 whatever operstate says; see the 0x1002 cases
// for both "down" and "up". "unknown" falls back to the carrier: 2 with it, 7 without.
// lowerlayerdown gives 7, dormant 1 and notpresent 4.
TEST(NetworkAdapterTest, ConnectionStatusFromOperationalState) {
  struct Case {
    const char* OperState;
    std::optional<bool> Carrier;
    unsigned Flags;
    int Expected;
  } cases[] = {
      {"up", true, 0x1003, 2},      {"down", false, 0x1003, 7},        {"lowerlayerdown", {}, 0x1003, 7},
      {"dormant", true, 0x1003, 1}, {"notpresent", {}, 0x1003, 4},     {"down", false, 0x1002, 0},
      {"unknown", true, 0x1091, 2}, {"unknown", false, 0x1003, 7},     {"up", true, 0x1002, 0},
  };
  for (const auto& c : cases) {
    NetInterface n;
    n.OperState = c.OperState;
    n.Carrier = c.Carrier;
    n.Flags = c.Flags;
    EXPECT_EQ(NetConnectionStatusOf(n), c.Expected) << c.OperState << " flags " << c.Flags;
  }
}

}  // namespace
}  // namespace tallyvane::machine
