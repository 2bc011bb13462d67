#include "platform/linux/devices/modem.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/linux/devices/device_common.h"

namespace tallyvane::machine::devices {

namespace {

constexpr unsigned kPciModemClass = 0x0703;  // communication controller / modem
constexpr unsigned kUsbCdcClass = 0x02;      // communications device class
constexpr unsigned kUsbAcmSubClass = 0x02;   // abstract control model
constexpr std::string_view kAcmPrefix = "ttyACM";

// The first tty a device folder holds ("/dev/ttyS4" for a PCI modem's UART); nullopt
// for a modem that has none, such as a software modem without its vendor's driver.
std::optional<std::string> TtyOf(const SysRoot& root, const std::string& devicePath) {
  const auto ttys = root.ListDir(devicePath + "/tty");
  if (ttys.empty()) return std::nullopt;
  return "/dev/" + ttys.front();
}

std::string ParentPath(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Windows keeps a device's serial number as its instance id only when every character
// is printable ASCII other than a blank or a comma; a backslash would split the id.
bool UsableAsInstanceId(const std::string& serial) {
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
  std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X", vendor, product);
  std::string out = ids;
  const auto interfaces = root.ReadAttribute(devicePath + "/bNumInterfaces");
  const auto count = interfaces ? ParseUnsigned(*interfaces) : std::nullopt;
  const auto deviceClass = ReadHexAttribute(root, devicePath + "/bDeviceClass");
  if (count && *count > 1 && deviceClass != kUsbCdcClass) {
    if (const auto number = ReadHexAttribute(root, interfacePath + "/bInterfaceNumber")) {
      char mi[16];
      std::snprintf(mi, sizeof mi, "&MI_%02X", *number & 0xFFu);
      return out + mi + "\\" + BaseName(interfacePath);
    }
  }
  const auto serial = NonEmpty(root.ReadAttribute(devicePath + "/serial"));
  return out + "\\" + (serial && UsableAsInstanceId(*serial) ? *serial : BaseName(devicePath));
}

std::vector<ModemInfo> ReadPciModems(const SysRoot& root, const PciNames& names) {
  std::vector<ModemInfo> modems;
  for (const auto& slot : root.ListDir("/sys/bus/pci/devices")) {
    const std::string base = "/sys/bus/pci/devices/" + slot;
    const auto classCode = ReadHexAttribute(root, base + "/class");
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

std::vector<ModemInfo> ReadUsbModems(const SysRoot& root) {
  std::vector<std::pair<std::uint64_t, ModemInfo>> found;
  for (const auto& name : root.ListDir("/sys/class/tty")) {
    if (name.rfind(kAcmPrefix, 0) != 0) continue;
    const auto number = ParseUnsigned(std::string_view(name).substr(kAcmPrefix.size()));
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
    m.Model = NonEmpty(root.ReadAttribute(devicePath + "/product"));
    m.Name = m.Model;
    m.Maker = NonEmpty(root.ReadAttribute(devicePath + "/manufacturer"));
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
  return interfaceClass == kUsbCdcClass && subClass == kUsbAcmSubClass && protocol >= 0x01 && protocol <= 0x06;
}

bool IsUsbModemInterfacePath(const SysRoot& root, const std::string& interfacePath) {
  const auto cls = ReadHexAttribute(root, interfacePath + "/bInterfaceClass");
  const auto sub = ReadHexAttribute(root, interfacePath + "/bInterfaceSubClass");
  const auto protocol = ReadHexAttribute(root, interfacePath + "/bInterfaceProtocol");
  return cls && sub && protocol && IsUsbModemInterface(*cls, *sub, *protocol);
}

bool IsUsbModemTty(const SysRoot& root, const std::string& ttyName) {
  const auto interfacePath = ResolveMachinePath(root, "/sys/class/tty/" + ttyName + "/device");
  return interfacePath && IsUsbModemInterfacePath(root, *interfacePath);
}

std::vector<ModemInfo> ReadModems(const SysRoot& root, const PciNames& names) {
  auto modems = ReadPciModems(root, names);
  for (auto& usb : ReadUsbModems(root)) modems.push_back(std::move(usb));
  return modems;
}

wmi::WmiInstance MapModem(const ModemInfo& modem, unsigned index, const wmi::WmiClassSchema& schema,
                          const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string name = modem.Name.value_or("Modem");
  const bool bound = modem.Driver.has_value();

  b.Set("Name", name);
  b.Set("Caption", name);
  b.Set("Description", name);
  SetIf(b, "Model", modem.Model);
  SetIf(b, "ProviderName", modem.Maker);
  b.Set("DeviceID", modem.PnpDeviceId);
  b.Set("PNPDeviceID", modem.PnpDeviceId);
  SetIf(b, "AttachedTo", modem.Port);
  b.Set("DeviceType", modem.Bus == ModemBus::Usb ? "External Modem" : "Internal Modem");
  b.Set("Index", index);
  // A device without a bound driver is what Windows calls "drivers are not installed" (28).
  b.Set("ConfigManagerErrorCode", bound ? 0 : 28);
  b.Set("Status", bound ? "OK" : "Error");
  b.Set("StatusInfo", bound ? 3 : 4);  // enabled, disabled
  if (bound) b.Set("Availability", 3);
  SetSystemProperties(b, "Win32_POTSModem", systemName);
  return b.Take();
}

bool CollectModems(const SysRoot& root, const wmi::WmiClassSchema& schema,
                   std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  unsigned index = 0;
  for (const auto& modem : ReadModems(root, DefaultPciNames())) {
    instances.push_back(MapModem(modem, index++, schema, systemName));
  }
  return true;
}

}  // namespace tallyvane::machine::devices
