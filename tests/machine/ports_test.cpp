#include <gtest/gtest.h>

#include "platform/linux/ports.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using testing::FixturePath;
using testing::QueryDevices;
using testing::TreeCopy;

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
