/*
 * Builds sysfs trees with USB CDC-ACM devices and PCI serial functions on top of the vm fixture
 * and checks which of them the modem class lists. A USB interface counts as a modem by its class,
 * subclass and protocol, and a PCI function by its class code. A tty the modem class claims must
 * drop out of the serial port class. The helpers write the attribute files and symbolic links
 * sysfs would hold, so every relative link target has to resolve inside the copied tree. Instances
 * are checked in order: PCI modems by address first, then USB modems by tty number.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "platform/linux/ports.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

namespace fs = std::filesystem;
using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

// Both are machine paths inside the tree; kPciModem is the slot that ModemTree gives the modem
// class code.
constexpr const char* kUsbRoot = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
constexpr const char* kPciModem = "/sys/devices/pci0000:00/0000:00:1e.0/0000:05:01.0";

// The parent folders are made first because create_symlink fails when they are missing. The target
// is written as given, so a relative target resolves against the link's own folder in the copy.
void Link(const TreeCopy& tree, const std::string& machinePath, const std::string& target) {
  fs::create_directories(fs::path(tree.Path(machinePath)).parent_path());
  fs::create_symlink(target, tree.Path(machinePath));
}

// The initializers below fill these fields by position. In kUsbModem, " 2" is Interfaces, "00" is
// InterfaceNumber and "01" is Protocol, so reordering the fields silently changes every device.
struct UsbAcm {
  std::string Port;          // "1-2"
  std::string Interface;     // "1-2:1.0"
  std::string Tty;           // "ttyACM0"
  std::string Vendor, Product;
  std::string DeviceClass;   // "02" CDC at device level, "ef" / "00" one function per interface
  std::string Interfaces;    // as the kernel writes bNumInterfaces: " 2"
  std::string InterfaceNumber;
  std::string Protocol;      // bInterfaceProtocol
  std::string Manufacturer, ProductName, Serial;  // empty: the device has no such string
};

// A USB device with a CDC-ACM interface and its tty, linked the way sysfs links them.
void AddUsbAcm(const TreeCopy& tree, const UsbAcm& d) {
  // The interface folder nests inside the device folder, as sysfs places a USB interface under its
  // device.
  const std::string device = std::string(kUsbRoot) + "/" + d.Port;
  const std::string iface = device + "/" + d.Interface;
  tree.Write(device + "/idVendor", d.Vendor + "\n");
  tree.Write(device + "/idProduct", d.Product + "\n");
  tree.Write(device + "/bDeviceClass", d.DeviceClass + "\n");
  tree.Write(device + "/bNumInterfaces", d.Interfaces + "\n");
  // An empty field leaves the file absent rather than empty. UsbInstanceIdsAndTtyOrder relies on
  // this for its device without strings.
  if (!d.Manufacturer.empty()) tree.Write(device + "/manufacturer", d.Manufacturer + "\n");
  if (!d.ProductName.empty()) tree.Write(device + "/product", d.ProductName + "\n");
  if (!d.Serial.empty()) tree.Write(device + "/serial", d.Serial + "\n");
  // Every interface made here is class 02, subclass 02. Only Protocol varies, and it alone decides
  // between modem (01) and plain console (00).
  tree.Write(iface + "/bInterfaceClass", "02\n");
  tree.Write(iface + "/bInterfaceSubClass", "02\n");
  tree.Write(iface + "/bInterfaceProtocol", d.Protocol + "\n");
  tree.Write(iface + "/bInterfaceNumber", d.InterfaceNumber + "\n");
  // From the interface folder under /sys/devices/pci0000:00/0000:00:14.0/usb1/<port>, six steps up
  // reach /sys, so the link lands on the cdc_acm driver folder.
  Link(tree, iface + "/driver", "../../../../../../bus/usb/drivers/cdc_acm");
  tree.Write(iface + "/tty/" + d.Tty + "/dev", "166:0\n");
  // Resolved from tty/<name>, three steps up reach the device folder, and the interface name then
  // leads back to the interface.
  Link(tree, iface + "/tty/" + d.Tty + "/device", "../../../" + d.Interface);
  // Two steps up from /sys/class reach /sys, so this class entry resolves to the tty folder under
  // the interface.
  Link(tree, "/sys/class/tty/" + d.Tty, "../../devices/pci0000:00/0000:00:14.0/usb1/" + d.Port + "/" +
                                            d.Interface + "/tty/" + d.Tty);
}

// kUsbModem speaks protocol 01 and is expected as the second modem in
// PciAndUsbModemsButNotASerialConsole. kBoardConsole, at protocol 00, must stay a serial port.
const UsbAcm kUsbModem{"1-2", "1-2:1.0", "ttyACM0", "0baf", "0303", "02", " 2", "00", "01",
                       "U.S.Robotics", "USB Modem", "0000001"};
// A microcontroller board's serial console: CDC-ACM without an AT command set.
const UsbAcm kBoardConsole{"1-3", "1-3:1.0", "ttyACM1", "2e8a", "000a", "ef", " 3", "00", "00",
                           "Raspberry Pi", "Pico", "E660583883265C2F"};

// A function on the PCI bus behind the bridge 0000:00:1e.0, driven by the kernel's serial
// driver, with its UART as a tty.
void AddPciSerialFunction(const TreeCopy& tree, const std::string& slot, const std::string& classCode,
                          const std::string& tty) {
  // Vendor, device, subsystem and revision make up the PCI DeviceID checked later as
  // PCI\VEN_12B9&DEV_1008&SUBSYS_00AD12B9&REV_01. Between the two functions in ModemTree, only the
  // class code differs.
  const std::string base = "/sys/devices/pci0000:00/0000:00:1e.0/" + slot;
  tree.Write(base + "/vendor", "0x12b9\n");
  tree.Write(base + "/device", "0x1008\n");
  tree.Write(base + "/class", classCode + "\n");
  tree.Write(base + "/subsystem_vendor", "0x12b9\n");
  tree.Write(base + "/subsystem_device", "0x00ad\n");
  tree.Write(base + "/revision", "0x01\n");
  tree.Write(base + "/tty/" + tty + "/dev", "4:68\n");
  // From the slot folder, four steps up reach /sys. The bus link gives the slot an entry under
  // /sys/bus/pci/devices, the way sysfs lists PCI functions by address.
  Link(tree, base + "/driver", "../../../../bus/pci/drivers/serial");
  Link(tree, "/sys/bus/pci/devices/" + slot, "../../../devices/pci0000:00/0000:00:1e.0/" + slot);
}

// The bare VM with one USB modem, one board console, one hardware PCI modem (communication
// controller / modem, a 16550 behind it) and one PCI serial card, which is no modem.
struct ModemTree : TreeCopy {
  // Each test that builds a ModemTree gets its own fresh vm copy with exactly these four devices,
  // so removals in one test never reach another.
  ModemTree() : TreeCopy("vm") {
    AddUsbAcm(*this, kUsbModem);
    AddUsbAcm(*this, kBoardConsole);
    AddPciSerialFunction(*this, "0000:05:01.0", "0x070302", "ttyS4");
    AddPciSerialFunction(*this, "0000:05:02.0", "0x070002", "ttyS5");
  }
};

// Among these cases, only class 02 with subclass 02 and protocol 01, 04 or 06 is a modem. Any
// other protocol, subclass or class is not.
TEST(ModemTest, AtCommandProtocolsMakeAModem) {
  struct Case {
    unsigned Class, SubClass, Protocol;
    bool Modem;
  };
  const Case cases[] = {
      {0x02, 0x02, 0x00, false},  // CDC-ACM serial adapter without AT commands
      {0x02, 0x02, 0x01, true},   // V.250
      {0x02, 0x02, 0x04, true},   // GSM 07.07
      {0x02, 0x02, 0x06, true},   // CDMA
      {0x02, 0x02, 0x07, false},  // Ethernet emulation
      {0x02, 0x02, 0xFF, false},  // vendor protocol
      {0x02, 0x06, 0x01, false},  // Ethernet control model
      {0x0A, 0x02, 0x01, false},  // CDC data interface
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUsbModemInterface(c.Class, c.SubClass, c.Protocol), c.Modem)
        << std::hex << c.Class << "/" << c.SubClass << "/" << c.Protocol;
  }
}

// The unmodified fixtures have no modem, and the answer must be a Result of 0 with no instances.
TEST(ModemTest, MachinesWithoutModemsAnswerNone) {
  for (const char* tree : {"vm", "desktop"}) {
    const auto q = QueryDevices(SysRoot(FixturePath(tree)), "Win32_POTSModem");
    EXPECT_EQ(q.Result, 0) << tree;
    EXPECT_EQ(q.Instances, 0) << tree;
  }
}

// ttyACM0 belongs to kUsbModem and ttyACM1 to kBoardConsole. Counting by DeviceID shows that the
// serial port class drops exactly the tty the modem class claims.
TEST(ModemTest, AModemTtyIsNotAlsoASerialPort) {
  ModemTree tree;
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_SerialPort");
  ASSERT_GE(q.Result, 0);
  std::vector<std::string> ids;
  for (int i = 1; i <= q.Instances; ++i) ids.push_back(q.Cell(i, "DeviceID"));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "ttyACM0"), 0) << "the modem's port is listed as a modem only";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "ttyACM1"), 1) << "a console that is no modem stays a serial port";
}

// Of ModemTree's four devices, two are modems: the PCI function with class 0x070302 and the USB
// modem. The PCI serial card (0x070002) and the board console (protocol 00) are left out.
TEST(ModemTest, PciAndUsbModemsButNotASerialConsole) {
  ModemTree tree;
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_POTSModem");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 2);

  // PCI modems come first, in address order.
  EXPECT_EQ(q.Cell(1, "Index"), "0");
  EXPECT_EQ(q.Cell(1, "DeviceID"), "PCI\\VEN_12B9&DEV_1008&SUBSYS_00AD12B9&REV_01\\0000:05:01.0");
  EXPECT_EQ(q.Cell(1, "PNPDeviceID"), q.Cell(1, "DeviceID"));
  EXPECT_EQ(q.Cell(1, "AttachedTo"), "/dev/ttyS4");
  EXPECT_EQ(q.Cell(1, "DeviceType"), "Internal Modem");
  EXPECT_EQ(q.Cell(1, "ConfigManagerErrorCode"), "0");
  EXPECT_EQ(q.Cell(1, "Status"), "OK");
  // Model, Name and ProviderName come from the PCI name database. They are checked only where one
  // is installed, and against the same lookup rather than fixed text.
  if (DefaultPciNames().HasDatabase()) {
    const auto model = DefaultPciNames().Device(0x12B9, 0x1008).value_or("?");
    EXPECT_EQ(q.Cell(1, "Model"), model);
    EXPECT_EQ(q.Cell(1, "Name"), model);
    EXPECT_EQ(q.Cell(1, "ProviderName"), DefaultPciNames().Vendor(0x12B9).value_or("?"));
  }

  // The USB product string fills Name, Caption, Description and Model alike. The manufacturer
  // string fills ProviderName, and the serial number ends the DeviceID.
  EXPECT_EQ(q.Cell(2, "Index"), "1");
  EXPECT_EQ(q.Cell(2, "DeviceID"), "USB\\VID_0BAF&PID_0303\\0000001");
  EXPECT_EQ(q.Cell(2, "PNPDeviceID"), q.Cell(2, "DeviceID"));
  EXPECT_EQ(q.Cell(2, "Name"), "USB Modem");
  EXPECT_EQ(q.Cell(2, "Caption"), "USB Modem");
  EXPECT_EQ(q.Cell(2, "Description"), "USB Modem");
  EXPECT_EQ(q.Cell(2, "Model"), "USB Modem");
  EXPECT_EQ(q.Cell(2, "ProviderName"), "U.S.Robotics");
  EXPECT_EQ(q.Cell(2, "AttachedTo"), "/dev/ttyACM0");
  EXPECT_EQ(q.Cell(2, "DeviceType"), "External Modem");
  EXPECT_EQ(q.Cell(2, "ConfigManagerErrorCode"), "0");
  EXPECT_EQ(q.Cell(2, "Status"), "OK");
  EXPECT_EQ(q.Cell(2, "StatusInfo"), "3");
  EXPECT_EQ(q.Cell(2, "Availability"), "3");
  EXPECT_EQ(q.Cell(2, "CreationClassName"), "Win32_POTSModem");
  EXPECT_EQ(q.Cell(2, "SystemCreationClassName"), "Win32_ComputerSystem");
  EXPECT_EQ(q.Cell(2, "SystemName"), "vm-worker");
  // What the machine does not say stays empty.
  for (const char* property : {"MaxBaudRateToPhone", "PortSubClass", "CountrySelected", "DriverDate"}) {
    EXPECT_EQ(q.Cell(2, property), "NULL") << property;
  }
}

// Without the driver link and tty, the PCI modem stays listed but as an error entry, and with no
// tty its AttachedTo and Availability are NULL.
TEST(ModemTest, PciModemWithoutDriverIsReportedAsSuch) {
  ModemTree tree;
  tree.Remove(std::string(kPciModem) + "/driver");
  tree.Remove(std::string(kPciModem) + "/tty");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_POTSModem");
  ASSERT_EQ(q.Instances, 2);
  EXPECT_EQ(q.Cell(1, "ConfigManagerErrorCode"), "28");
  EXPECT_EQ(q.Cell(1, "Status"), "Error");
  EXPECT_EQ(q.Cell(1, "StatusInfo"), "4");
  EXPECT_EQ(q.Cell(1, "Availability"), "NULL");
  EXPECT_EQ(q.Cell(1, "AttachedTo"), "NULL");
}

// Three instance id cases. No serial gives the port "1-2". A serial containing a comma also falls
// back to the port, "1-5". A class-00 device with its AT port on interface 2 gets MI_02 and the
// interface name. Order follows the tty number (ttyACM2, ttyACM3, ttyACM10), so 10 sorts after 3,
// not as text.
TEST(ModemTest, UsbInstanceIdsAndTtyOrder) {
  TreeCopy tree("vm");
  // A mobile broadband stick: one function per interface, the AT port is interface 2.
  AddUsbAcm(tree, {"1-4", "1-4:1.2", "ttyACM10", "1e0e", "9001", "00", " 6", "02", "05",
                   "SimTech", "SimTech SIM7600", "0123456789ABCDEF"});
  // No serial number, no strings at all.
  AddUsbAcm(tree, {"1-2", "1-2:1.0", "ttyACM2", "0572", "1329", "02", " 2", "00", "01", "", "", ""});
  // A serial number Windows would not take as an instance id.
  AddUsbAcm(tree, {"1-5", "1-5:1.0", "ttyACM3", "0baf", "0303", "02", " 2", "00", "01",
                   "U.S.Robotics", "USB Modem", "A,1"});
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_POTSModem");
  ASSERT_EQ(q.Instances, 3);
  EXPECT_EQ(q.Cell(1, "AttachedTo"), "/dev/ttyACM2");
  EXPECT_EQ(q.Cell(1, "DeviceID"), "USB\\VID_0572&PID_1329\\1-2");
  // With no product string the name falls back to "Modem", and Model and ProviderName stay NULL.
  EXPECT_EQ(q.Cell(1, "Name"), "Modem");
  EXPECT_EQ(q.Cell(1, "Model"), "NULL");
  EXPECT_EQ(q.Cell(1, "ProviderName"), "NULL");
  EXPECT_EQ(q.Cell(2, "AttachedTo"), "/dev/ttyACM3");
  EXPECT_EQ(q.Cell(2, "DeviceID"), "USB\\VID_0BAF&PID_0303\\1-5");
  EXPECT_EQ(q.Cell(3, "AttachedTo"), "/dev/ttyACM10");
  EXPECT_EQ(q.Cell(3, "DeviceID"), "USB\\VID_1E0E&PID_9001&MI_02\\1-4:1.2");
  EXPECT_EQ(q.Cell(3, "Index"), "2");
}

// Without idVendor the USB modem is dropped. A class entry whose folder holds only dev has no
// device link behind it, so only the PCI modem remains.
TEST(ModemTest, TtyWithoutReadableDeviceIsLeftOut) {
  ModemTree tree;
  tree.Remove(std::string(kUsbRoot) + "/1-2/idVendor");  // unreadable ids
  tree.Write("/sys/class/tty/ttyACM7/dev", "166:7\n");  // a leftover with no device behind it
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_POTSModem");
  ASSERT_EQ(q.Instances, 1);
  EXPECT_EQ(q.Cell(1, "DeviceType"), "Internal Modem");
}

}  // namespace
}  // namespace tallyvane::machine
