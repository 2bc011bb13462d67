/*
 * Tests the display readers against the "desktop" and "vm" fixture roots. ParseEdid gets the raw
 * edid file of one connector, and its parsed fields are checked. QueryDevices then runs the
 * Win32_DesktopMonitor and Win32_VideoController classes over a SysRoot and checks cells of
 * instance 1. TreeCopy gives one test its own copy of the desktop tree, so it can overwrite the
 * edid file without touching the shared fixture.
 */
#include <gtest/gtest.h>

#include "platform/linux/display.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

const char* kHdmi = "/sys/class/drm/card0-HDMI-A-1";

TEST(EdidTest, ParsesMakerNameAndPreferredMode) {
  const auto bytes = SysRoot(FixturePath("desktop")).ReadFile(std::string(kHdmi) + "/edid");
  ASSERT_TRUE(bytes.has_value());
  const auto edid = ParseEdid(*bytes);
  ASSERT_TRUE(edid.has_value());
  EXPECT_EQ(edid->ManufacturerId, "DEL");
  EXPECT_EQ(edid->ProductCode, 0xA0BBu);
  EXPECT_EQ(edid->Name.value_or(""), "DELL U2415");
  EXPECT_EQ(edid->SerialText.value_or(""), "CFV9N7B3ABCL");
  EXPECT_EQ(edid->Width.value_or(0), 1920u);
  EXPECT_EQ(edid->Height.value_or(0), 1200u);
  EXPECT_EQ(edid->MaxPixelClockMHz.value_or(0), 170u);
}

// 127 bytes is one short of the 128-byte base block, and zeroing byte 1 breaks the fixed 8-byte
// header, so both are refused, as is empty input.
TEST(EdidTest, RejectsShortAndForeignData) {
  const auto bytes = *SysRoot(FixturePath("desktop")).ReadFile(std::string(kHdmi) + "/edid");
  EXPECT_FALSE(ParseEdid(bytes.substr(0, 127)).has_value());
  std::string broken = bytes;
  broken[1] = 0;
  EXPECT_FALSE(ParseEdid(broken).has_value());
  EXPECT_FALSE(ParseEdid("").has_value());
}

TEST(DesktopMonitorTest, ConnectedMonitorOnly) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_DesktopMonitor");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);  // DP-1 is disconnected
  EXPECT_EQ(q.Cell(1, "DeviceID"), "DesktopMonitor1");
  EXPECT_EQ(q.Cell(1, "Name"), "DELL U2415");
  EXPECT_EQ(q.Cell(1, "MonitorManufacturer"), "DEL");
  EXPECT_EQ(q.Cell(1, "ScreenWidth"), "1920");
  EXPECT_EQ(q.Cell(1, "ScreenHeight"), "1200");
  // The ID joins the manufacturer ID and the product code in hex, both parsed in the EDID test,
  // and then the connector name.
  EXPECT_EQ(q.Cell(1, "PNPDeviceID"), "DISPLAY\\DELA0BB\\card0-HDMI-A-1");
}

TEST(DesktopMonitorTest, MonitorWithDamagedEdidIsStillListed) {
  TreeCopy tree("desktop");
  tree.Write(std::string(kHdmi) + "/edid", "garbage");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_DesktopMonitor");
  ASSERT_EQ(q.Instances, 1);
  // An unparsable EDID still leaves the monitor listed, with a generic name and NULL size cells.
  EXPECT_EQ(q.Cell(1, "Name"), "Generic Non-PnP Monitor");
  EXPECT_EQ(q.Cell(1, "ScreenWidth"), "NULL");
}

TEST(DesktopMonitorTest, HeadlessMachineHasNone) {
  EXPECT_EQ(QueryDevices(SysRoot(FixturePath("vm")), "Win32_DesktopMonitor").Result, 0);
}

TEST(VideoControllerTest, DesktopGpu) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_VideoController");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);
  EXPECT_EQ(q.Cell(1, "DeviceID"), "VideoController1");
  EXPECT_EQ(q.Cell(1, "InstalledDisplayDrivers"), "i915");
  EXPECT_EQ(q.Cell(1, "VideoArchitecture"), "5");
  EXPECT_EQ(q.Cell(1, "PNPDeviceID"), "PCI\\VEN_8086&DEV_3E92&SUBSYS_86941043&REV_00\\0000:00:02.0");
  const auto& names = DefaultPciNames();
  // Names come from a PCI ID database that may be absent on the host, so these checks run only
  // when one is loaded, and the caption is compared with the lookup rather than a fixed string.
  if (names.HasDatabase()) {
    EXPECT_EQ(q.Cell(1, "AdapterCompatibility"), "Intel Corporation");
    EXPECT_EQ(q.Cell(1, "Caption"), names.Device(0x8086, 0x3E92).value_or("?"));
  }
}

}  // namespace
}  // namespace tallyvane::machine
