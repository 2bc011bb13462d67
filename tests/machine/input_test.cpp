/*
 * Checks the parser for the kernel's input device list and the two classes built on it. The blocks
 * of /proc/bus/input/devices become device records, and their capability bitmaps decide whether a
 * device is a keyboard or a pointing device. QueryDevices runs the keyboard and pointing device
 * classes over fixture trees, and each expected cell is compared by instance number and property
 * name. A tree without the device list must give an empty answer, not a failure.
 */
#include <gtest/gtest.h>

#include "platform/linux/input.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

// The desktop fixture lists three blocks in file order: keyboard, power button and USB mouse.
// Index 1 pins that key bits alone do not make a keyboard.
TEST(InputDevicesTest, ParsesBlocksAndBitmaps) {
  const auto text = SysRoot(FixturePath("desktop")).ReadFile("/proc/bus/input/devices");
  ASSERT_TRUE(text.has_value());
  const auto devices = ParseInputDevices(*text);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].Name, "AT Translated Set 2 keyboard");
  EXPECT_EQ(devices[0].Bus, 0x11u);
  EXPECT_TRUE(IsKeyboard(devices[0]));
  EXPECT_FALSE(IsKeyboard(devices[1]));  // a power button has keys, not a keyboard
  EXPECT_FALSE(IsPointingDevice(devices[1]));
  EXPECT_EQ(devices[2].Vendor, 0x046Du);
  EXPECT_TRUE(IsPointingDevice(devices[2]));
  EXPECT_FALSE(IsKeyboard(devices[2]));
}

TEST(KeyboardTest, DesktopKeyboard) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_Keyboard");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);
  EXPECT_EQ(q.Cell(1, "Name"), "AT Translated Set 2 keyboard");
  EXPECT_EQ(q.Cell(1, "NumberOfFunctionKeys"), "12");
  EXPECT_EQ(q.Cell(1, "Layout"), "us");
  EXPECT_EQ(q.Cell(1, "DeviceID"), "INPUT\\BUS_0011&VID_0001&PID_0001\\input0");
}

TEST(PointingDeviceTest, DesktopUsbMouse) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_PointingDevice");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);
  EXPECT_EQ(q.Cell(1, "Name"), "Logitech USB Optical Mouse");
  EXPECT_EQ(q.Cell(1, "DeviceInterface"), "162");
  EXPECT_EQ(q.Cell(1, "PointingType"), "3");
  EXPECT_EQ(q.Cell(1, "NumberOfButtons"), "5");
  EXPECT_EQ(q.Cell(1, "PNPDeviceID"), "HID\\VID_046D&PID_C077\\input3");
}

// Two blocks split by a blank line go straight to the parser. Only the PROP, EV, KEY and ABS
// bitmaps tell the touchpad from the touchscreen, so the test maps each device itself instead of
// going through QueryDevices.
TEST(PointingDeviceTest, TouchpadAndTouchscreenTypes) {
  const auto devices = ParseInputDevices(
      "I: Bus=0018 Vendor=06cb Product=7e7e Version=0100\n"
      "N: Name=\"SYNA7DB5:01 06CB:7E7E Touchpad\"\n"
      "S: Sysfs=/devices/i2c/input/input7\n"
      "H: Handlers=mouse1 event7\n"
      "B: PROP=5\nB: EV=1b\nB: KEY=e520 10000 0 0 0 0\nB: ABS=2e0800000000003\n"
      "\n"
      "I: Bus=0018 Vendor=04f3 Product=2a1c Version=0100\n"
      "N: Name=\"ELAN Touchscreen\"\n"
      "S: Sysfs=/devices/i2c/input/input8\n"
      "H: Handlers=mouse2 event8\n"
      "B: PROP=2\nB: EV=b\nB: KEY=400 0 0 0 0 0\nB: ABS=3273800000000003\n");
  ASSERT_EQ(devices.size(), 2u);
  const auto schema = wmi::FindWmiClassSchema("Win32_PointingDevice");
  ASSERT_NE(schema, nullptr);
  // The same schema index picks the cell out of each mapped instance and gives the property's type
  // for WmiValueText.
  const auto column = static_cast<std::size_t>(schema->IndexOf("PointingType"));
  const auto type = schema->Properties[column].Type;
  const auto pad = MapPointingDevice(devices[0], *schema, std::nullopt);
  const auto screen = MapPointingDevice(devices[1], *schema, std::nullopt);
  std::string padType, screenType;
  ASSERT_TRUE(wmi::WmiValueText(pad[column], type, padType));
  ASSERT_TRUE(wmi::WmiValueText(screen[column], type, screenType));
  EXPECT_EQ(padType, "7");
  EXPECT_EQ(screenType, "8");
}

// The tests above expect a positive Result when devices are found; 0 here is an answer with no
// instances, both for a copy whose device list was removed and for the unmodified vm fixture.
TEST(InputDevicesTest, NoInputSubsystemMeansNoDevicesNotAFailure) {
  TreeCopy tree("vm");
  tree.Remove("/proc/bus/input/devices");
  EXPECT_EQ(QueryDevices(SysRoot(tree.Root()), "Win32_Keyboard").Result, 0);
  EXPECT_EQ(QueryDevices(SysRoot(tree.Root()), "Win32_PointingDevice").Result, 0);
  EXPECT_EQ(QueryDevices(SysRoot(FixturePath("vm")), "Win32_Keyboard").Result, 0);
}

}  // namespace
}  // namespace tallyvane::machine
