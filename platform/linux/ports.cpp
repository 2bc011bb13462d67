/*
 * Reads the computer's serial ports, parallel ports and modems from sysfs and procfs, then turns
 * each one into a Win32_SerialPort, Win32_ParallelPort or Win32_POTSModem instance. The fact
 * readers only gather data. Each collector then calls its reader, points one reused facts struct
 * at each entry in turn and maps it through that class's column table. The USB modem test is
 * shared: ReadSerialPorts drops any ttyACM tty that IsUsbModemTty accepts, so that tty appears
 * only as a modem. Every collector returns true, and a machine with no such ports gives no
 * instances.
 */
#include "platform/linux/ports.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/machine_files.h"

namespace tallyvane::machine {

// ======================= Facts: serial and parallel ports

namespace {

// rfind from position 0 can only match at the start, so this is a prefix test; an empty prefix
// always matches.
bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Cuts at the last slash: "/sys/devices/a/b" gives "/sys/devices/a". A path with no slash, or
// whose only slash is the leading one, gives "/".
std::string ParentPath(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Newer kernels give every UART a controller and a port device of the serial core (bus
// serial-base) and hang the tty below them, so the tty's device is that port, two steps
// below the PnP or platform device that holds the firmware's id; older kernels link the
// tty to that device directly. The serial core nests its devices one controller deep, so
// a few steps up find the device or nothing.
constexpr int kSerialBaseDepth = 4;

// Resolves the tty's device link, then checks steps 0 through kSerialBaseDepth, so at most five
// devices. The first device whose subsystem is not serial-base, or that has no subsystem link, is
// returned. Example: port, then controller, then PnP device returns the PnP device at step 2. An
// unresolvable link, or five serial-base levels, gives nullopt.
std::optional<std::string> PortHardware(const SysRoot& root, const std::string& ttyPath) {
  auto device = ResolveMachinePath(root, ttyPath + "/device");
  for (int step = 0; device && step <= kSerialBaseDepth; ++step) {
    const auto subsystem = root.ReadLink(*device + "/subsystem");
    if (!subsystem || BaseName(*subsystem) != "serial-base") return device;
    device = ParentPath(*device);
  }
  return std::nullopt;
}

// serial_core PORT_* types to WMI's port capability codes.
std::optional<std::pair<int, const char*>> UartCapability(unsigned type) {
  switch (type) {
    case 1: return std::make_pair(3, "XT/AT Compatible");   // 8250
    case 2: return std::make_pair(4, "16450 Compatible");
    case 3: return std::make_pair(5, "16550 Compatible");
    case 4: return std::make_pair(6, "16550A Compatible");
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<SerialPortInfo> ReadSerialPorts(const SysRoot& root) {
  std::vector<SerialPortInfo> ports;
  for (const auto& name : root.ListDir("/sys/class/tty")) {
    const std::string base = "/sys/class/tty/" + name;
    SerialPortInfo p;
    p.TtyName = name;
    // The number after "ttyS" is zero-based, so "ttyS3" becomes COM4.
    if (StartsWith(name, "ttyS")) {
      const auto number = ParseUnsignedAttribute(std::string_view(name).substr(4));
      const auto type = root.ReadAttribute(base + "/type");
      const auto typeCode = type ? ParseUnsignedAttribute(*type) : std::nullopt;
      // A ttyS whose number or type cannot be read is dropped, and so is one of type 0.
      if (!number || !typeCode || *typeCode == 0) continue;  // PORT_UNKNOWN: no UART there
      p.DeviceId = "COM" + std::to_string(*number + 1);
      p.UartType = static_cast<unsigned>(*typeCode);
      // A uartclk of 1843200 gives 1843200 / 16 = 115200. Clocks below 16 would give 0, so
      // MaxBaudRate stays unset for them.
      if (const auto clock = root.ReadAttribute(base + "/uartclk")) {
        if (const auto hz = ParseUnsignedAttribute(*clock); hz && *hz >= 16) p.MaxBaudRate = static_cast<unsigned>(*hz / 16);
      }
    } else if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM") || StartsWith(name, "ttyAMA") ||
               StartsWith(name, "ttymxc")) {
      // These ttys keep their own name as DeviceId and are skipped unless a device link exists.
      if (!root.Exists(base + "/device")) continue;
      if (StartsWith(name, "ttyACM") && IsUsbModemTty(root, name)) continue;  // listed as a modem
      p.DeviceId = name;
    } else {
      continue;
    }
    // PnpId and Driver are filled only when PortHardware finds a device above the serial core.
    // Even then each may be absent if that device has no id file or no driver.
    if (const auto hardware = PortHardware(root, base)) {
      p.PnpId = ReadText(root, *hardware + "/id");
      p.Driver = DriverOf(root, *hardware);
    }
    ports.push_back(std::move(p));
  }
  // COM2 after COM1 and before COM10, then the other ports by name.
  std::stable_sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    const bool ca = StartsWith(a.DeviceId, "COM"), cb = StartsWith(b.DeviceId, "COM");
    if (ca != cb) return ca;
    if (ca) return ParseUnsignedAttribute(a.DeviceId.substr(3)).value_or(0) < ParseUnsignedAttribute(b.DeviceId.substr(3)).value_or(0);
    return a.DeviceId < b.DeviceId;
  });
  return ports;
}

// Only entries named parport followed by a number are read; a name like "parportX" is skipped.
std::vector<ParallelPortInfo> ReadParallelPorts(const SysRoot& root) {
  std::vector<ParallelPortInfo> ports;
  for (const auto& name : root.ListDir("/proc/sys/dev/parport")) {
    if (!StartsWith(name, "parport")) continue;
    const auto number = ParseUnsignedAttribute(std::string_view(name).substr(7));
    if (!number) continue;
    const std::string base = "/proc/sys/dev/parport/" + name;
    ParallelPortInfo p;
    p.Number = static_cast<unsigned>(*number);
    if (const auto modes = root.ReadAttribute(base + "/modes")) {
      std::string mode;
      // The appended comma flushes the last piece, so "PCSPP,TRISTATE,EPP" gives three trimmed
      // modes. Empty pieces between adjacent commas are dropped.
      for (char c : *modes + ",") {
        if (c == ',') {
          if (!mode.empty()) p.Modes.push_back(Trim(mode));
          mode.clear();
        } else {
          mode += c;
        }
      }
    }
    p.BaseAddress = ReadText(root, base + "/base-addr");
    ports.push_back(std::move(p));
  }
  // A numeric sort, so parport2 comes before parport10.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.Number < b.Number; });
  return ports;
}

// ======================= Facts: modems

namespace {

constexpr unsigned kPciModemClass = 0x0703;  // communication controller / modem
constexpr unsigned kUsbCdcClass = 0x02;      // communications device class
constexpr unsigned kUsbAcmSubClass = 0x02;   // abstract control model
constexpr std::string_view kAcmPrefix = "ttyACM";

// The first tty a device folder holds ("/dev/ttyS4" for a PCI modem's UART); nullopt
// for a modem that has none, such as a software modem without its vendor's driver.
std::optional<std::string> TtyOf(const SysRoot& root, const std::string& devicePath) {
  // Takes the first name ListDir gives and prefixes it with "/dev/"; an empty or missing tty
  // folder gives nullopt.
  const auto ttys = root.ListDir(devicePath + "/tty");
  if (ttys.empty()) return std::nullopt;
  return "/dev/" + ttys.front();
}

// Windows keeps a device's serial number as its instance id only when every character
// is printable ASCII other than a blank or a comma; a backslash would split the id.
bool UsableAsInstanceId(const std::string& serial) {
  // Bytes are tested as unsigned char, so any byte with the high bit set falls outside 0x21 to
  // 0x7E and is rejected.
  return !serial.empty() && std::all_of(serial.begin(), serial.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != ',' && c != '\\';
  });
}

// "USB\VID_0BAF&PID_0303\0000001". A device whose interfaces are separate functions (its
// own class not CDC, more than one interface) is named by its modem function:
// "USB\VID_1E0E&PID_9001&MI_02\1-3:1.2". Without a usable serial number the bus path
// stands in for the instance part, as the bus address does for PCI devices.
std::string UsbPnpDeviceId(const SysRoot& root, const std::string& devicePath, const std::string& interfacePath,
                           unsigned vendor, unsigned product) {
  char ids[48];
  // snprintf bounds the text to the 48-byte buffer; "USB\VID_0BAF&PID_0303" takes 21 characters.
  std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X", vendor, product);
  std::string out = ids;
  const auto interfaces = root.ReadAttribute(devicePath + "/bNumInterfaces");
  const auto count = interfaces ? ParseUnsignedAttribute(*interfaces) : std::nullopt;
  const auto deviceClass = ReadHexAttribute(root, devicePath + "/bDeviceClass");
  // The MI form is used only when bNumInterfaces parses above 1 and bDeviceClass is not CDC; an
  // unreadable class counts as not CDC. Example: interface number 2 in folder "1-3:1.2" gives
  // "&MI_02\1-3:1.2". If bInterfaceNumber cannot be read, the serial or path form below is used
  // instead.
  if (count && *count > 1 && deviceClass != kUsbCdcClass) {
    if (const auto number = ReadHexAttribute(root, interfacePath + "/bInterfaceNumber")) {
      char mi[16];
      std::snprintf(mi, sizeof mi, "&MI_%02X", *number & 0xFFu);
      return out + mi + "\\" + BaseName(interfacePath);
    }
  }
  const auto serial = ReadText(root, devicePath + "/serial");
  // A printable serial such as "0000001" becomes the instance part. Otherwise the device folder's
  // base name is used, such as "1-3".
  return out + "\\" + (serial && UsableAsInstanceId(*serial) ? *serial : BaseName(devicePath));
}

// Reads each device's class attribute first, so only modem-class devices are parsed in full;
// ReadPciDevice can still drop one whose ids are unreadable. Model is the device name alone, while
// Name falls back to the class name through PciDisplayName.
std::vector<ModemInfo> ReadPciModems(const SysRoot& root, const PciNames& names) {
  std::vector<ModemInfo> modems;
  for (const auto& slot : root.ListDir("/sys/bus/pci/devices")) {
    const std::string base = "/sys/bus/pci/devices/" + slot;
    const auto classCode = ReadHexAttribute(root, base + "/class");
    // The class attribute holds three bytes; shifting by 8 drops the programming interface, so
    // 0x070300 becomes 0x0703.
    if (!classCode || (*classCode >> 8) != kPciModemClass) continue;
    const auto device = ReadPciDevice(root, slot);
    if (!device) continue;
    ModemInfo m;
    m.Bus = ModemBus::Pci;
    m.PnpDeviceId = PciPnpDeviceId(*device);
    m.Model = names.Device(device->VendorId, device->DeviceId);
    m.Name = PciDisplayName(*device, names);
    m.Maker = names.Vendor(device->VendorId);
    m.Port = TtyOf(root, base);
    m.Driver = device->Driver;
    modems.push_back(std::move(m));
  }
  return modems;
}

// Accepts only ttyACM names with a numeric suffix whose device link resolves to a modem interface.
// The USB device folder is that interface's parent. Name copies the product string, so without one
// the modem is shown as "Modem".
std::vector<ModemInfo> ReadUsbModems(const SysRoot& root) {
  std::vector<std::pair<std::uint64_t, ModemInfo>> found;
  for (const auto& name : root.ListDir("/sys/class/tty")) {
    if (name.rfind(kAcmPrefix, 0) != 0) continue;
    const auto number = ParseUnsignedAttribute(std::string_view(name).substr(kAcmPrefix.size()));
    const auto interfacePath = ResolveMachinePath(root, "/sys/class/tty/" + name + "/device");
    if (!number || !interfacePath) continue;
    if (!IsUsbModemInterfacePath(root, *interfacePath)) continue;
    const std::string devicePath = ParentPath(*interfacePath);
    const auto vendor = ReadHexAttribute(root, devicePath + "/idVendor");
    const auto product = ReadHexAttribute(root, devicePath + "/idProduct");
    if (!vendor || !product) continue;
    ModemInfo m;
    m.Bus = ModemBus::Usb;
    m.PnpDeviceId = UsbPnpDeviceId(root, devicePath, *interfacePath, *vendor, *product);
    m.Model = ReadText(root, devicePath + "/product");
    m.Name = m.Model;
    m.Maker = ReadText(root, devicePath + "/manufacturer");
    m.Port = "/dev/" + name;
    m.Driver = DriverOf(root, *interfacePath);
    found.emplace_back(*number, std::move(m));
  }
  // ttyACM2 before ttyACM10.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ModemInfo> modems;
  for (auto& entry : found) modems.push_back(std::move(entry.second));
  return modems;
}

}  // namespace

bool IsUsbModemInterface(unsigned interfaceClass, unsigned subClass, unsigned protocol) {
  // Example: (0x02, 0x02, 0x01) is a modem and (0x02, 0x02, 0x00) is not; the protocol bounds are
  // inclusive.
  return interfaceClass == kUsbCdcClass && subClass == kUsbAcmSubClass && protocol >= 0x01 && protocol <= 0x06;
}

bool IsUsbModemInterfacePath(const SysRoot& root, const std::string& interfacePath) {
  const auto cls = ReadHexAttribute(root, interfacePath + "/bInterfaceClass");
  const auto sub = ReadHexAttribute(root, interfacePath + "/bInterfaceSubClass");
  const auto protocol = ReadHexAttribute(root, interfacePath + "/bInterfaceProtocol");
  // Any of the three attributes failing to read makes the interface not a modem.
  return cls && sub && protocol && IsUsbModemInterface(*cls, *sub, *protocol);
}

bool IsUsbModemTty(const SysRoot& root, const std::string& ttyName) {
  const auto interfacePath = ResolveMachinePath(root, "/sys/class/tty/" + ttyName + "/device");
  // A tty with no resolvable device link is never a USB modem.
  return interfacePath && IsUsbModemInterfacePath(root, *interfacePath);
}

// PCI modems are listed before USB ones. That order fixes each modem's Index in Win32_POTSModem.
std::vector<ModemInfo> ReadModems(const SysRoot& root, const PciNames& names) {
  auto modems = ReadPciModems(root, names);
  for (auto& usb : ReadUsbModems(root)) modems.push_back(std::move(usb));
  return modems;
}


namespace {

// ======================= Win32_SerialPort

struct SerialFacts {
  // Points into the vector the collector's loop iterates, and is valid only inside that loop; Name
  // and Capability dereference it, so it must be set before mapping.
  const SerialPortInfo* Port = nullptr;
  std::optional<std::string> SystemName;
  std::string Name() const { return "Communications Port (" + Port->DeviceId + ")"; }
  std::optional<std::pair<int, const char*>> Capability() const {
    // Null for non-ttyS ports, which have no UartType, and for unmapped UART types.
    return Port->UartType ? UartCapability(*Port->UartType) : std::nullopt;
  }
};

// Each entry pairs a WMI property name with the function that computes it from SerialFacts;
// PropertiesOf below derives the class's property list from this same table.
constexpr Column<SerialFacts> SerialPortColumns[] = {
    {"Availability", [](const SerialFacts&) { return Number(3); }},
    {"Binary", [](const SerialFacts&) { return Flag(true); }},
    {"Capabilities", [](const SerialFacts& f) {
       const auto cap = f.Capability();
       return cap ? Codes({static_cast<std::uint16_t>(cap->first)}) : WmiValue::Null();
     }},
    {"CapabilityDescriptions", [](const SerialFacts& f) {
       const auto cap = f.Capability();
       return cap ? Texts({cap->second}) : WmiValue::Null();
     }},
    {"Caption", [](const SerialFacts& f) { return Text(f.Name()); }},
    {"ConfigManagerErrorCode", [](const SerialFacts&) { return Number(0); }},
    {"CreationClassName", [](const SerialFacts&) { return Text("Win32_SerialPort"); }},
    {"Description", [](const SerialFacts&) { return Text("Communications Port"); }},
    {"DeviceID", [](const SerialFacts& f) { return Text(f.Port->DeviceId); }},
    {"MaxBaudRate", [](const SerialFacts& f) { return Number(f.Port->MaxBaudRate); }},
    {"Name", [](const SerialFacts& f) { return Text(f.Name()); }},
    {"OSAutoDiscovered", [](const SerialFacts&) { return Flag(true); }},
    {"PNPDeviceID", [](const SerialFacts& f) {
       // PnpId "PNP0501" on ttyS0 gives "ACPI\PNP0501\ttyS0"; without a firmware id the property
       // is null.
       return f.Port->PnpId ? Text("ACPI\\" + *f.Port->PnpId + "\\" + f.Port->TtyName) : WmiValue::Null();
     }},
    {"ProviderType", [](const SerialFacts&) { return Text("RS232 Serial Port"); }},
    {"Status", [](const SerialFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const SerialFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const SerialFacts& f) { return Text(f.SystemName); }},
};

bool CollectSerialPorts(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& instances) {
  SerialFacts f;
  // The computer name is read once, and the same facts struct is reused for every port.
  f.SystemName = ComputerName(root);
  for (const auto& port : ReadSerialPorts(root)) {
    f.Port = &port;
    instances.push_back(MapInstance(schema, SerialPortColumns, f));
  }
  return true;
}

// ======================= Win32_ParallelPort

struct ParallelFacts {
  const ParallelPortInfo* Port = nullptr;
  std::optional<std::string> SystemName;
  // Number is zero-based: parport0 is LPT1.
  std::string Lpt() const { return "LPT" + std::to_string(Port->Number + 1); }
  std::string Name() const { return "Printer Port (" + Lpt() + ")"; }
  bool Has(std::string_view mode) const {
    return std::find(Port->Modes.begin(), Port->Modes.end(), mode) != Port->Modes.end();
  }
  // Parallel controller capabilities: 3 XT/AT, 4 PS/2 (bidirectional), 5 ECP, 6 EPP.
  struct Capability {
    std::string_view Mode;
    std::uint16_t Code;
    const char* Text;
  };
  // Capabilities and CapabilityDescriptions both walk this table in order, so their codes and
  // texts stay parallel. Example: modes PCSPP and EPP give {3, 6} and {"XT/AT Compatible", "EPP"}.
  static constexpr Capability Capabilities[] = {
      {"PCSPP", 3, "XT/AT Compatible"}, {"TRISTATE", 4, "PS/2 Compatible"}, {"ECP", 5, "ECP"}, {"EPP", 6, "EPP"}};
};

constexpr Column<ParallelFacts> ParallelPortColumns[] = {
    {"Availability", [](const ParallelFacts&) { return Number(3); }},
    {"Capabilities", [](const ParallelFacts& f) {
       std::vector<std::uint16_t> codes;
       for (const auto& c : ParallelFacts::Capabilities) {
         if (f.Has(c.Mode)) codes.push_back(c.Code);
       }
       return Codes(codes);
     }},
    {"CapabilityDescriptions", [](const ParallelFacts& f) {
       std::vector<std::string> texts;
       for (const auto& c : ParallelFacts::Capabilities) {
         if (f.Has(c.Mode)) texts.emplace_back(c.Text);
       }
       return Texts(texts);
     }},
    {"Caption", [](const ParallelFacts& f) { return Text(f.Name()); }},
    {"ConfigManagerErrorCode", [](const ParallelFacts&) { return Number(0); }},
    {"CreationClassName", [](const ParallelFacts&) { return Text("Win32_ParallelPort"); }},
    {"Description", [](const ParallelFacts&) { return Text("Printer Port"); }},
    {"DeviceID", [](const ParallelFacts& f) { return Text(f.Lpt()); }},
    {"DMASupport", [](const ParallelFacts& f) { return f.Port->Modes.empty() ? WmiValue::Null() : Flag(f.Has("DMA")); }},
    {"Name", [](const ParallelFacts& f) { return Text(f.Name()); }},
    {"OSAutoDiscovered", [](const ParallelFacts&) { return Flag(true); }},
    {"ProtocolSupported", [](const ParallelFacts&) { return Number(17); }},  // parallel protocol
    {"Status", [](const ParallelFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const ParallelFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const ParallelFacts& f) { return Text(f.SystemName); }},
};

bool CollectParallelPorts(const SysRoot& root, const wmi::WmiClassSchema& schema,
                          std::vector<wmi::WmiInstance>& instances) {
  ParallelFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& port : ReadParallelPorts(root)) {
    f.Port = &port;
    instances.push_back(MapInstance(schema, ParallelPortColumns, f));
  }
  return true;
}

// ======================= Win32_POTSModem

struct ModemFacts {
  const ModemInfo* Modem = nullptr;
  unsigned Index = 0;  // the modem's position in ReadModems' list
  std::optional<std::string> SystemName;
  std::string Name() const { return Modem->Name.value_or("Modem"); }
  // Whether a driver is bound decides Availability, ConfigManagerErrorCode, Status and StatusInfo
  // together.
  bool Bound() const { return Modem->Driver.has_value(); }
};

constexpr Column<ModemFacts> PotsModemColumns[] = {
    {"AttachedTo", [](const ModemFacts& f) { return Text(f.Modem->Port); }},
    {"Availability", [](const ModemFacts& f) { return f.Bound() ? Number(3) : WmiValue::Null(); }},
    {"Caption", [](const ModemFacts& f) { return Text(f.Name()); }},
    // A device without a bound driver is what Windows calls "drivers are not installed" (28).
    {"ConfigManagerErrorCode", [](const ModemFacts& f) { return Number(f.Bound() ? 0 : 28); }},
    {"CreationClassName", [](const ModemFacts&) { return Text("Win32_POTSModem"); }},
    {"Description", [](const ModemFacts& f) { return Text(f.Name()); }},
    {"DeviceID", [](const ModemFacts& f) { return Text(f.Modem->PnpDeviceId); }},
    {"DeviceType", [](const ModemFacts& f) {
       // Chosen by bus alone: USB modems are external and PCI modems internal.
       return Text(f.Modem->Bus == ModemBus::Usb ? "External Modem" : "Internal Modem");
     }},
    {"Index", [](const ModemFacts& f) { return Number(f.Index); }},
    {"Model", [](const ModemFacts& f) { return Text(f.Modem->Model); }},
    {"Name", [](const ModemFacts& f) { return Text(f.Name()); }},
    {"PNPDeviceID", [](const ModemFacts& f) { return Text(f.Modem->PnpDeviceId); }},
    {"ProviderName", [](const ModemFacts& f) { return Text(f.Modem->Maker); }},
    {"Status", [](const ModemFacts& f) { return Text(f.Bound() ? "OK" : "Error"); }},
    {"StatusInfo", [](const ModemFacts& f) { return Number(f.Bound() ? 3 : 4); }},  // enabled, disabled
    {"SystemCreationClassName", [](const ModemFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const ModemFacts& f) { return Text(f.SystemName); }},
};

bool CollectModems(const SysRoot& root, const wmi::WmiClassSchema& schema,
                   std::vector<wmi::WmiInstance>& instances) {
  // Index starts at 0 and is increased after each mapping, so it matches the modem's position in
  // the list.
  ModemFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& modem : ReadModems(root, DefaultPciNames())) {
    f.Modem = &modem;
    instances.push_back(MapInstance(schema, PotsModemColumns, f));
    ++f.Index;
  }
  return true;
}

// The property lists are derived at compile time from the column tables, so a column added to a
// table is also advertised.
constexpr auto SerialPortProperties = PropertiesOf(SerialPortColumns);
constexpr auto ParallelPortProperties = PropertiesOf(ParallelPortColumns);
constexpr auto PotsModemProperties = PropertiesOf(PotsModemColumns);

}  // namespace

// Each collector pairs its collect function with the property list taken from the same column
// table.
const ClassCollector SerialPortCollector{CollectSerialPorts, SerialPortProperties};
const ClassCollector ParallelPortCollector{CollectParallelPorts, ParallelPortProperties};
const ClassCollector PotsModemCollector{CollectModems, PotsModemProperties};

}  // namespace tallyvane::machine
