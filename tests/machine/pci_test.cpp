#include <gtest/gtest.h>

#include "platform/linux/pci.h"
#include "tests/machine/support.h"
#include "tests/support/temp_folder.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

TEST(PciClassTest, ClassCodesToWmiClasses) {
  const std::pair<unsigned, std::string_view> cases[] = {
      {0x030000, "Win32_VideoController"}, {0x030200, "Win32_VideoController"},
      {0x040300, "Win32_SoundDevice"},     {0x040100, "Win32_SoundDevice"},
      {0x040000, ""},                      {0x0C0010, "Win32_1394Controller"},
      {0x010180, "Win32_IDEController"},   {0x010601, "Win32_IDEController"},
      {0x0C0330, "Win32_USBController"},   {0x010802, "Win32_SCSIController"},
      {0x010400, "Win32_SCSIController"},  {0x018000, "Win32_SCSIController"},
      {0x060700, "Win32_PCMCIAController"},{0x060400, ""},
      {0x020000, ""},                      {0xFFFF00, ""},
  };
  for (const auto& [code, cls] : cases) EXPECT_EQ(PciWmiClass(code), cls) << std::hex << code;
}

TEST(PciClassTest, DesktopControllersAndSound) {
  const SysRoot root(FixturePath("desktop"));
  const auto usb = QueryDevices(root, "Win32_USBController");
  ASSERT_GT(usb.Result, 0);
  ASSERT_EQ(usb.Instances, 1);
  EXPECT_EQ(usb.Cell(1, "DeviceID"), "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\0000:00:14.0");
  EXPECT_EQ(usb.Cell(1, "PNPDeviceID"), usb.Cell(1, "DeviceID"));
  EXPECT_EQ(usb.Cell(1, "ProtocolSupported"), "16");
  EXPECT_EQ(usb.Cell(1, "ConfigManagerErrorCode"), "0");
  EXPECT_EQ(usb.Cell(1, "Status"), "OK");
  const auto ide = QueryDevices(root, "Win32_IDEController");
  ASSERT_EQ(ide.Instances, 1);
  EXPECT_EQ(ide.Cell(1, "ProtocolSupported"), "37");
  const auto sound = QueryDevices(root, "Win32_SoundDevice");
  ASSERT_EQ(sound.Instances, 1);
  const auto& names = DefaultPciNames();
  if (names.HasDatabase()) {
    EXPECT_EQ(usb.Cell(1, "Name"), names.Device(0x8086, 0xA36D).value_or("?"));
    EXPECT_EQ(usb.Cell(1, "Manufacturer"), names.Vendor(0x8086).value_or("?"));
    EXPECT_EQ(sound.Cell(1, "ProductName"), names.Device(0x8086, 0xA348).value_or("?"));
  }
  for (const char* cls : {"Win32_SCSIController", "Win32_1394Controller", "Win32_PCMCIAController"}) {
    const auto none = QueryDevices(root, cls);
    EXPECT_EQ(none.Result, 0) << cls;
  }
}

TEST(PciClassTest, BareVmHasOnlyTheVirtioStorageController) {
  const SysRoot root(FixturePath("vm"));
  const auto scsi = QueryDevices(root, "Win32_SCSIController");
  ASSERT_EQ(scsi.Instances, 1);
  EXPECT_EQ(scsi.Cell(1, "DriverName"), "virtio-pci");
  for (const char* cls : {"Win32_USBController", "Win32_IDEController", "Win32_VideoController", "Win32_SoundDevice"}) {
    EXPECT_EQ(QueryDevices(root, cls).Result, 0) << cls;
  }
}

TEST(PciClassTest, DeviceWithoutDriverIsReportedAsSuch) {
  TreeCopy tree("desktop");
  tree.Remove("/sys/devices/pci0000:00/0000:00:14.0/driver");
  const auto usb = QueryDevices(SysRoot(tree.Root()), "Win32_USBController");
  ASSERT_EQ(usb.Instances, 1);
  EXPECT_EQ(usb.Cell(1, "ConfigManagerErrorCode"), "28");
  EXPECT_EQ(usb.Cell(1, "Status"), "Error");
  EXPECT_EQ(usb.Cell(1, "Availability"), "NULL");
}

TEST(PciClassTest, UnreadableIdsLeaveTheDeviceOut) {
  TreeCopy tree("desktop");
  tree.MakeUnreadable("/sys/devices/pci0000:00/0000:00:14.0/class");
  EXPECT_EQ(QueryDevices(SysRoot(tree.Root()), "Win32_USBController").Result, 0);
  EXPECT_EQ(QueryDevices(SysRoot(tree.Root()), "Win32_IDEController").Instances, 1);
}

TEST(PciNamesTest, MissingDatabaseGivesNoNamesButKeepsIds) {
  const PciNames names("/nonexistent/pci.ids");
  EXPECT_FALSE(names.Vendor(0x8086).has_value());
  EXPECT_FALSE(names.Device(0x8086, 0xA36D).has_value());
  EXPECT_FALSE(names.HasDatabase());
  PciDevice device;
  device.Slot = "0000:00:14.0";
  device.VendorId = 0x8086;
  device.DeviceId = 0xA36D;
  device.ClassCode = 0x0C0330;
  const auto schema = wmi::FindWmiClassSchema("Win32_USBController");
  ASSERT_NE(schema, nullptr);
  const auto instance = MapPciDevice(device, names, *schema, std::nullopt);
  EXPECT_TRUE(instance[static_cast<std::size_t>(schema->IndexOf("Name"))].IsNull);
  EXPECT_FALSE(instance[static_cast<std::size_t>(schema->IndexOf("DeviceID"))].IsNull);
}

TEST(PciNamesTest, DamagedDatabaseIsSurvived) {
  const tallyvane::test_support::TempFolder dir;
  const PciNames names(
      dir.Write("pci.ids", "8086  Intel Corporation\n\tzz not a device line\n\t\t\t\tdeeper than any level\n"));
  // Whatever the parser makes of it, the look-up returns and the program goes on.
  (void)names.Vendor(0x8086);
  EXPECT_FALSE(names.Device(0x8086, 0x1234).has_value());
}

TEST(PciNamesTest, RealDatabaseNamesVendorsAndClasses) {
  const auto& names = DefaultPciNames();
  if (!names.HasDatabase()) GTEST_SKIP() << "no pci.ids on this machine";
  EXPECT_EQ(names.Vendor(0x8086).value_or(""), "Intel Corporation");
  EXPECT_EQ(names.ClassName(0x0C0330).value_or(""), "USB controller");
  EXPECT_FALSE(names.Device(0x1AF4, 0xFFFF).has_value());
}

TEST(BusTest, DesktopBuses) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_Bus");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 3);
  EXPECT_EQ(q.Cell(1, "DeviceID"), "ACPIBus_BUS_0");
  EXPECT_EQ(q.Cell(1, "BusType"), "0");
  EXPECT_EQ(q.Cell(2, "DeviceID"), "PCI_BUS_0");
  EXPECT_EQ(q.Cell(2, "BusType"), "5");
  EXPECT_EQ(q.Cell(3, "DeviceID"), "PCI_BUS_3");
  EXPECT_EQ(q.Cell(3, "BusNum"), "3");
}

}  // namespace
}  // namespace tallyvane::machine
