#include <gtest/gtest.h>

#include "platform/linux/printers.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {


// The value text of one property of a mapped printer, as a query would show it.
std::string Text(const PrinterDestination& d, std::string_view property) {
  const auto schema = wmi::FindWmiClassSchema("Win32_Printer");
  if (!schema) {
    ADD_FAILURE() << "no Win32_Printer schema";
    return {};
  }
  const auto instance = MapPrinter(d, *schema, std::string("desk01"));
  const int index = schema->IndexOf(property);
  if (index < 0) {
    ADD_FAILURE() << "no property " << property;
    return {};
  }
  std::string text;
  EXPECT_TRUE(wmi::WmiValueText(instance[static_cast<std::size_t>(index)], schema->Properties[static_cast<std::size_t>(index)].Type, text));
  return text;
}

PrinterDestination LocalOffice() {
  PrinterDestination d;
  d.Name = "Office_Laser";
  d.IsDefault = true;
  d.Options = {{"printer-info", "Office laser, 2nd floor"},
               {"printer-location", "Room 204"},
               {"printer-make-and-model", "HP LaserJet Pro M404n"},
               {"printer-state", "3"},
               {"printer-state-reasons", "none"},
               {"printer-type", "4308"},  // local, B&W, duplex, copies, collate, small media
               {"printer-is-shared", "true"},
               {"device-uri", "smb://alice:secret@printsrv/office"}};
  return d;
}

TEST(PrinterMappingTest, LocalSharedDefaultPrinter) {
  const auto d = LocalOffice();
  EXPECT_EQ(Text(d, "Name"), "Office_Laser");
  EXPECT_EQ(Text(d, "DeviceID"), "Office_Laser");
  EXPECT_EQ(Text(d, "Comment"), "Office laser, 2nd floor");
  EXPECT_EQ(Text(d, "Location"), "Room 204");
  EXPECT_EQ(Text(d, "DriverName"), "HP LaserJet Pro M404n");
  EXPECT_EQ(Text(d, "Attributes"), "76");  // default 4, shared 8, local 64
  EXPECT_EQ(Text(d, "Default"), "True");
  EXPECT_EQ(Text(d, "Local"), "True");
  EXPECT_EQ(Text(d, "Network"), "False");
  EXPECT_EQ(Text(d, "Shared"), "True");
  EXPECT_EQ(Text(d, "ShareName"), "Office_Laser");
  EXPECT_EQ(Text(d, "PrinterStatus"), "3");
  EXPECT_EQ(Text(d, "ExtendedPrinterStatus"), "3");
  EXPECT_EQ(Text(d, "DetectedErrorState"), "2");
  EXPECT_EQ(Text(d, "Capabilities"), "4|3|5");
  EXPECT_EQ(Text(d, "PortName"), "smb://printsrv/office");  // the password stays out
  EXPECT_EQ(Text(d, "SystemName"), "desk01");
}

TEST(PrinterMappingTest, StatesAndErrorReasons) {
  struct Case {
    const char* State;
    const char* Reasons;
    const char* PrinterStatus;
    const char* Extended;
    const char* Detected;
  } cases[] = {
      {"4", "none", "4", "4", "2"},
      {"5", "paused", "1", "8", "NULL"},
      {"5", "media-jam-error", "1", "8", "8"},
      {"3", "media-empty-error,toner-low-report", "3", "3", "4"},
      {"3", "offline-report", "7", "7", "9"},
      {"3", "output-area-full-warning", "3", "3", "11"},
  };
  for (const auto& c : cases) {
    auto d = LocalOffice();
    d.Options["printer-state"] = c.State;
    d.Options["printer-state-reasons"] = c.Reasons;
    EXPECT_EQ(Text(d, "PrinterStatus"), c.PrinterStatus) << c.Reasons;
    EXPECT_EQ(Text(d, "ExtendedPrinterStatus"), c.Extended) << c.Reasons;
    EXPECT_EQ(Text(d, "DetectedErrorState"), c.Detected) << c.Reasons;
  }
  auto offline = LocalOffice();
  offline.Options["printer-state-reasons"] = "offline-report";
  EXPECT_EQ(Text(offline, "WorkOffline"), "True");
}

TEST(PrinterMappingTest, RemoteQueueWithInstanceAndFewAttributes) {
  PrinterDestination d;
  d.Name = "Colour";
  d.Instance = "duplex";
  d.Options = {{"printer-type", "8"}, {"printer-uri-supported", "ipp://printsrv.example.lan:631/printers/Colour"}};
  d.Options["printer-type"] = std::to_string(0x2 | 0x8);  // remote, colour
  EXPECT_EQ(Text(d, "Name"), "Colour/duplex");
  EXPECT_EQ(Text(d, "Network"), "True");
  EXPECT_EQ(Text(d, "Local"), "False");
  EXPECT_EQ(Text(d, "Attributes"), "16");
  EXPECT_EQ(Text(d, "ServerName"), "printsrv.example.lan");
  EXPECT_EQ(Text(d, "Capabilities"), "2");
  EXPECT_EQ(Text(d, "Location"), "NULL");
  EXPECT_EQ(Text(d, "PortName"), "NULL");
  EXPECT_EQ(Text(d, "Status"), "NULL");
}

TEST(PrinterMappingTest, CredentialsRemovedFromUris) {
  EXPECT_EQ(UriWithoutCredentials("smb://user:pw@host/q"), "smb://host/q");
  EXPECT_EQ(UriWithoutCredentials("ipp://user@host:631/printers/q"), "ipp://host:631/printers/q");
  EXPECT_EQ(UriWithoutCredentials("socket://10.0.0.5:9100"), "socket://10.0.0.5:9100");
  EXPECT_EQ(UriWithoutCredentials("usb://HP/LaserJet?serial=X@1"), "usb://HP/LaserJet?serial=X@1");
  EXPECT_EQ(UriWithoutCredentials("parallel:/dev/lp0"), "parallel:/dev/lp0");
}

TEST(PrinterCollectionTest, NoSchedulerMeansNoPrinters) {
  EXPECT_TRUE(ReadCupsDestinations("/nonexistent/cups.sock", 631, 500).empty());
  EXPECT_TRUE(ReadCupsDestinations("127.0.0.1", 9, 500).empty());  // nothing listens there
  const auto q = test_support::QueryDevices(SysRoot(test_support::FixturePath("desktop")), "Win32_Printer");
  EXPECT_EQ(q.Result, 0);
  EXPECT_EQ(q.Instances, 0);
}

}  // namespace
}  // namespace tallyvane::machine
