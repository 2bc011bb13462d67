#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/linux/ports.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

TEST(SerialPortTest, OnlyPortsWithAUart) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_SerialPort");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);  // ttyS1 has no UART behind it, tty0 is a console
  EXPECT_EQ(q.Cell(1, "DeviceID"), "COM1");
  EXPECT_EQ(q.Cell(1, "Name"), "Communications Port (COM1)");
  EXPECT_EQ(q.Cell(1, "MaxBaudRate"), "115200");
  EXPECT_EQ(q.Cell(1, "Capabilities"), "6");
  EXPECT_EQ(q.Cell(1, "PNPDeviceID"), "ACPI\\PNP0501\\ttyS0");
}

// Older kernels link the tty to the PnP device itself; from 6.5 on the serial core's
// controller and port devices sit between them. A UART that the platform driver
// registered has no firmware device, and so no PnP id, whichever the layout.
TEST(SerialPortTest, PnpIdOfTheDeviceAboveTheSerialCore) {
  struct Case {
    const char* Tree;
    int Instance;
    const char* DeviceId;
    const char* PnpDeviceId;
  };
  const Case cases[] = {
      {"desktop", 1, "COM1", "ACPI\\PNP0501\\ttyS0"},  // device -> pnp0/00:05
      {"microvm", 1, "COM1", "ACPI\\PNP0501\\ttyS0"},  // device -> 00:00/00:00:0/00:00:0.0
      {"microvm", 2, "COM2", "NULL"},                    // below platform/serial8250
  };
  for (const Case& c : cases) {
    const auto q = QueryDevices(SysRoot(FixturePath(c.Tree)), "Win32_SerialPort");
    ASSERT_GE(q.Instances, c.Instance) << c.Tree;
    EXPECT_EQ(q.Cell(c.Instance, "DeviceID"), c.DeviceId) << c.Tree;
    EXPECT_EQ(q.Cell(c.Instance, "PNPDeviceID"), c.PnpDeviceId) << c.Tree << " " << c.DeviceId;
    EXPECT_EQ(q.Cell(c.Instance, "Capabilities"), "6") << c.Tree;
  }
}

// The way up passes serial-base devices only, and only a few: a chain the serial core
// never builds ends in no id rather than in whatever lies above it.
TEST(SerialPortTest, TheWayUpToThePnpDeviceIsBounded) {
  for (const int depth : {2, 5}) {
    TreeCopy tree("microvm");
    std::string device = "/sys/devices/pnp0/00:07";
    tree.Write(device + "/id", "PNP0501\n");
    for (int level = 0; level < depth; ++level) {
      device += "/sb" + std::to_string(level);
      tree.Write(device + "/uevent", "");
      std::filesystem::create_directory_symlink(tree.Path("/sys/bus/serial-base"), tree.Path(device + "/subsystem"));
    }
    tree.Write(device + "/tty/ttyS2/type", "4\n");
    std::filesystem::create_directory_symlink(tree.Path(device), tree.Path(device + "/tty/ttyS2/device"));
    std::filesystem::create_directory_symlink(tree.Path(device + "/tty/ttyS2"), tree.Path("/sys/class/tty/ttyS2"));
    const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_SerialPort");
    ASSERT_EQ(q.Instances, 3) << depth;
    EXPECT_EQ(q.Cell(3, "DeviceID"), "COM3");
    EXPECT_EQ(q.Cell(3, "PNPDeviceID"), depth == 2 ? "ACPI\\PNP0501\\ttyS2" : "NULL") << depth;
  }
}

TEST(SerialPortTest, UsbAdaptersAndNumericOrder) {
  TreeCopy tree("vm");
  tree.Write("/sys/class/tty/ttyS10/type", "4\n");
  tree.Write("/sys/class/tty/ttyS2/type", "4\n");
  tree.Write("/sys/class/tty/ttyUSB0/device/.keep", "");
  tree.Write("/sys/class/tty/ttyUSB1/dev", "188:1\n");  // no device: a leftover, not a port
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_SerialPort");
  ASSERT_EQ(q.Instances, 4);
  EXPECT_EQ(q.Cell(1, "DeviceID"), "COM1");
  EXPECT_EQ(q.Cell(2, "DeviceID"), "COM3");
  EXPECT_EQ(q.Cell(3, "DeviceID"), "COM11");
  EXPECT_EQ(q.Cell(4, "DeviceID"), "ttyUSB0");
  EXPECT_EQ(q.Cell(4, "MaxBaudRate"), "NULL");
}

TEST(ParallelPortTest, PortModesBecomeCapabilities) {
  EXPECT_EQ(QueryDevices(SysRoot(FixturePath("desktop")), "Win32_ParallelPort").Result, 0);
  TreeCopy tree("desktop");
  tree.Write("/proc/sys/dev/parport/parport0/modes", "PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA\n");
  tree.Write("/proc/sys/dev/parport/default/timeslice", "200\n");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_ParallelPort");
  ASSERT_EQ(q.Instances, 1);
  EXPECT_EQ(q.Cell(1, "DeviceID"), "LPT1");
  EXPECT_EQ(q.Cell(1, "Caption"), "Printer Port (LPT1)");
  EXPECT_EQ(q.Cell(1, "Capabilities"), "3|4|5|6");
  EXPECT_EQ(q.Cell(1, "DMASupport"), "True");
}

}  // namespace
}  // namespace tallyvane::machine
