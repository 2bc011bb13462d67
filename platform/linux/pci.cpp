/*
 * Reads the PCI devices under /sys/bus/pci/devices of a root, names them from libpci's local ID
 * database and maps them to WMI instances of the sound and controller classes, plus Win32_Bus.
 * ReadPciDevice turns one slot's hex attributes into a PciDevice. PciNames keeps one pci_access
 * behind a mutex; each lookup sets a jump target so that libpci's error callback can abandon a
 * damaged database, after which that PciNames gives no more names. PciWmiClass picks the WMI class
 * from the class code alone, so CollectPciDevices reads only the class attribute before reading a
 * matching device whole and handing it to MapPciDevice. ReadBuses lists the ACPI, PCI and PCMCIA
 * buses with their WMI bus type codes.
 */
#include "platform/linux/pci.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <pci/pci.h>
}

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/machine_files.h"

namespace tallyvane::machine {

namespace {

// libpci reports a damaged database through an error callback that must not return;
// we leave it by a jump back into the lookup that loaded the database.
thread_local std::jmp_buf* activeJump = nullptr;

// The jump makes the setjmp in Lookup return 1, so the libpci call in progress is abandoned and
// Lookup resumes in its else branch; the message and its arguments are ignored.
[[noreturn]] void PciErrorCallback(char* /*format*/, ...) {
  if (activeJump) std::longjmp(*activeJump, 1);
  std::abort();  // never reached: every libpci call below runs with a jump target set
}

// Warnings and debug messages from libpci are dropped.
void PciQuietCallback(char* /*format*/, ...) {}

}  // namespace

// nullopt when vendor, device or class cannot be read, as for a slot that has gone away; subsystem
// IDs and revision are optional and default to 0.
std::optional<PciDevice> ReadPciDevice(const SysRoot& root, const std::string& slot) {
  const std::string base = "/sys/bus/pci/devices/" + slot;
  const auto vendor = ReadHexAttribute(root, base + "/vendor");
  const auto device = ReadHexAttribute(root, base + "/device");
  const auto classCode = ReadHexAttribute(root, base + "/class");
  if (!vendor || !device || !classCode) return std::nullopt;
  PciDevice out;
  out.Slot = slot;
  out.VendorId = *vendor;
  out.DeviceId = *device;
  out.ClassCode = *classCode;
  out.SubVendorId = ReadHexAttribute(root, base + "/subsystem_vendor").value_or(0);
  out.SubDeviceId = ReadHexAttribute(root, base + "/subsystem_device").value_or(0);
  out.Revision = ReadHexAttribute(root, base + "/revision").value_or(0);
  out.Driver = DriverOf(root, base);
  return out;
}

// Slots that fail ReadPciDevice are skipped; the rest keep the order ListDir gives.
std::vector<PciDevice> ReadPciDevices(const SysRoot& root) {
  std::vector<PciDevice> devices;
  for (const auto& slot : root.ListDir("/sys/bus/pci/devices")) {
    if (auto device = ReadPciDevice(root, slot)) devices.push_back(std::move(*device));
  }
  return devices;
}

// Shared by every const lookup of one PciNames: lock serializes use of the single pci_access, and
// failed, once set, stays set for the object's lifetime.
struct PciNames::State {
  std::mutex lock;
  pci_access* access = nullptr;
  std::string path;
  bool failed = false;
};

// When pci_alloc fails, access stays null and failed is set, so every lookup returns nullopt.
PciNames::PciNames(std::string databasePath) : state_(std::make_unique<State>()) {
  state_->access = pci_alloc();
  if (!state_->access) {
    state_->failed = true;
    return;
  }
  // The callbacks are installed before any name lookup, so a database error reaches
  // PciErrorCallback and its jump.
  state_->access->error = PciErrorCallback;
  state_->access->warning = PciQuietCallback;
  state_->access->debug = PciQuietCallback;
  // Names from the local database only: no DNS look-ups, no cache in the home folder,
  // no udev hardware database, so that a fixture tree gives the same names anywhere.
  state_->access->id_lookup_mode = 0;
  // An empty path leaves libpci's own default database location in place.
  if (!databasePath.empty()) {
    state_->path = std::move(databasePath);
    // The string's buffer is passed with 0 for libpci's to_be_freed flag, so libpci does not take
    // ownership of it.
    pci_set_name_list_path(state_->access, state_->path.data(), 0);
  }
  // Afterwards path records the file libpci will read, or "" when libpci reports none.
  state_->path = state_->access->id_file_name ? state_->access->id_file_name : "";
}

// Only an access that pci_alloc produced is cleaned up.
PciNames::~PciNames() {
  if (state_->access) pci_cleanup(state_->access);
}

namespace {
// Runs one pci_lookup_name under the lock. The previous thread-local jump target is saved and
// restored, so an enclosing target survives. NO_NUMBERS keeps libpci from printing bare hex IDs
// for unknown entries, so an unknown ID comes back as null or empty and becomes nullopt; NO_HWDB
// keeps to the local file.
std::optional<std::string> Lookup(std::mutex& lock, pci_access* access, bool& failed, int flags,
                                  unsigned a, unsigned b) {
  std::lock_guard<std::mutex> guard(lock);
  if (!access || failed) return std::nullopt;
  char buffer[256];
  std::jmp_buf jump;
  std::jmp_buf* previous = activeJump;
  activeJump = &jump;
  const char* name = nullptr;
  if (setjmp(jump) == 0) {
    name = pci_lookup_name(access, buffer, sizeof buffer,
                           flags | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB, a, b);
  } else {
    // failed is shared state, so this one error silences every later lookup of the same PciNames.
    failed = true;  // damaged database: no names from now on
    name = nullptr;
  }
  // Restored on both the normal and the jumped path.
  activeJump = previous;
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}
}  // namespace

std::optional<std::string> PciNames::Vendor(unsigned vendorId) const {
  return Lookup(state_->lock, state_->access, state_->failed, PCI_LOOKUP_VENDOR, vendorId, 0);
}

std::optional<std::string> PciNames::Device(unsigned vendorId, unsigned deviceId) const {
  return Lookup(state_->lock, state_->access, state_->failed, PCI_LOOKUP_DEVICE, vendorId, deviceId);
}

// Tries the base class and sub-class together first, then the base class alone. Example: class
// code 0x010802 asks for 0x0108, and only if that has no name for 0x01.
std::optional<std::string> PciNames::ClassName(unsigned classCode) const {
  if (auto sub = Lookup(state_->lock, state_->access, state_->failed, PCI_LOOKUP_CLASS,
                        (classCode >> 8) & 0xFFFFu, 0)) {
    return sub;
  }
  return Lookup(state_->lock, state_->access, state_->failed, PCI_LOOKUP_CLASS,
                (classCode >> 16) & 0xFFu, 0);
}

// Any name for vendor 0x8086 is taken as a sign that a database was loaded; false also after a
// failed or missing database.
bool PciNames::HasDatabase() const { return Vendor(0x8086).has_value(); }

// One shared instance built on first call; function-local static initialization runs once even
// when threads call this at the same time.
const PciNames& DefaultPciNames() {
  static const PciNames names;
  return names;
}

// The subsystem device comes before the subsystem vendor. Example: vendor 0x8086, device 0x1234,
// subvendor 0x17AA, subdevice 0x5678, revision 4, slot "0000:00:1f.2" gives
// "PCI\VEN_8086&DEV_1234&SUBSYS_567817AA&REV_04\0000:00:1f.2".
std::string PciPnpDeviceId(const PciDevice& device) {
  char text[96];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\", device.VendorId,
                device.DeviceId, device.SubDeviceId, device.SubVendorId, device.Revision);
  return std::string(text) + device.Slot;
}

// The device's own name first, else the name of its class.
std::optional<std::string> PciDisplayName(const PciDevice& device, const PciNames& names) {
  if (auto name = names.Device(device.VendorId, device.DeviceId)) return name;
  return names.ClassName(device.ClassCode);
}

// The base class is in bits 23..16 and the sub-class in bits 15..8; an empty view means no WMI
// class here. Example: 0x0C0330 gives base 0x0C and sub 0x03, so Win32_USBController.
std::string_view PciWmiClass(unsigned classCode) {
  const unsigned base = classCode >> 16;
  const unsigned sub = (classCode >> 8) & 0xFFu;
  switch (base) {
    case 0x01:  // mass storage
      switch (sub) {
        case 0x01: case 0x05: case 0x06: return "Win32_IDEController";  // IDE, ADMA, SATA
        case 0x00: case 0x04: case 0x07: case 0x08: case 0x09: case 0x80:
          return "Win32_SCSIController";  // SCSI, RAID, SAS, NVMe, UFS, other storage
        default: return {};
      }
    case 0x03: return "Win32_VideoController";
    case 0x04:
      return (sub == 0x01 || sub == 0x03) ? std::string_view("Win32_SoundDevice") : std::string_view();
    case 0x06:
      return (sub == 0x05 || sub == 0x07) ? std::string_view("Win32_PCMCIAController") : std::string_view();
    case 0x0C:
      if (sub == 0x00) return "Win32_1394Controller";
      if (sub == 0x03) return "Win32_USBController";
      return {};
    default: return {};
  }
}

// ======================= Buses

std::vector<BusInfo> ReadBuses(const SysRoot& root) {
  std::vector<BusInfo> buses;
  // The ACPI bus is listed only when ACPI devices exist, with bus type 0 and number 0.
  if (!root.ListDir("/sys/bus/acpi/devices").empty()) {
    buses.push_back({"ACPIBus_BUS_0", 0, 0, std::nullopt});
  }
  // "0000:00": domain and bus number. WMI numbers the PCI buses of domain 0 by their
  // bus number; further domains follow with their own numbers.
  for (const auto& name : root.ListDir("/sys/class/pci_bus")) {
    // Names must have four hex digits of domain, then ':', then the bus number.
    if (name.size() < 7 || name[4] != ':') continue;
    const auto domain = ParseUnsignedAttribute(std::string_view(name).substr(0, 4), 16);
    const auto number = ParseUnsignedAttribute(std::string_view(name).substr(5), 16);
    if (!domain || !number) continue;
    // The domain is shifted above the 8-bit bus number: "0001:02" gives 0x102, so "PCI_BUS_258"
    // with bus type 5.
    const unsigned busNum = static_cast<unsigned>(*number + (*domain << 8));
    buses.push_back({"PCI_BUS_" + std::to_string(busNum), 5, busNum, std::nullopt});
  }
  for (const auto& name : root.ListDir("/sys/class/pcmcia_socket")) {
    // The number starts at the name's first digit, e.g. 0 for a name ending in "socket0"; names
    // whose tail does not parse are skipped.
    const auto digits = name.find_first_of("0123456789");
    if (digits == std::string::npos) continue;
    const auto number = ParseUnsignedAttribute(std::string_view(name).substr(digits));
    if (!number) continue;
    buses.push_back({"PCMCIA_BUS_" + std::to_string(*number), 8, static_cast<unsigned>(*number), std::nullopt});
  }
  return buses;
}

namespace {

// ======================= Sound devices and the five controller classes

// The controller protocol code WMI gives, by the PCI sub-class; nullopt when no code fits.
std::optional<std::uint16_t> ProtocolOf(unsigned classCode) {
  // Bits 23..8 are the base class and sub-class together. Example: 0x010601 gives 0x0106, an IDE
  // code, so 37.
  const unsigned baseSub = (classCode >> 8) & 0xFFFFu;
  switch (baseSub) {
    case 0x0101: case 0x0105: case 0x0106: return 37;  // IDE
    case 0x0100: return 9;                              // SCSI parallel interface
    case 0x0C03: return 16;                             // universal serial bus
    case 0x0605: case 0x0607: return 15;                // PCMCIA
    default: return std::nullopt;
  }
}

// Device is borrowed and must outlive the mapping. Bound is true when the device has a driver,
// which drives Availability, ConfigManagerErrorCode and Status.
struct PciDeviceFacts {
  const PciDevice* Device = nullptr;
  std::string_view ClassName;
  std::optional<std::string> Name;    // the device's own name, else its class name
  std::optional<std::string> Vendor;
  std::string PnpDeviceId;
  std::optional<std::string> SystemName;
  bool Bound() const { return Device->Driver.has_value(); }
};

// Sound devices have a product name and no protocol, the controllers the other way round;
// only the SCSI controller names its driver.
constexpr Column<PciDeviceFacts> PciDeviceColumns[] = {
    {"Availability", [](const PciDeviceFacts& f) { return f.Bound() ? Number(3) : WmiValue::Null(); }},
    {"Caption", [](const PciDeviceFacts& f) { return Text(f.Name); }},
    // A device without a bound driver is what Windows calls "drivers are not installed" (28).
    {"ConfigManagerErrorCode", [](const PciDeviceFacts& f) { return Number(f.Bound() ? 0 : 28); }},
    {"CreationClassName", [](const PciDeviceFacts& f) { return Text(std::string(f.ClassName)); }},
    {"Description", [](const PciDeviceFacts& f) { return Text(f.Name); }},
    {"DeviceID", [](const PciDeviceFacts& f) { return Text(f.PnpDeviceId); }},
    {"DriverName", [](const PciDeviceFacts& f) { return Text(f.Device->Driver); }, IfDeclared},
    {"Manufacturer", [](const PciDeviceFacts& f) { return Text(f.Vendor); }, IfDeclared},
    {"Name", [](const PciDeviceFacts& f) { return Text(f.Name); }},
    {"PNPDeviceID", [](const PciDeviceFacts& f) { return Text(f.PnpDeviceId); }},
    {"PowerManagementSupported", [](const PciDeviceFacts&) { return Flag(false); }},
    {"ProductName", [](const PciDeviceFacts& f) { return Text(f.Name); }, IfDeclared},
    {"ProtocolSupported", [](const PciDeviceFacts& f) { return Number(ProtocolOf(f.Device->ClassCode)); }, IfDeclared},
    {"Status", [](const PciDeviceFacts& f) { return Text(f.Bound() ? "OK" : "Error"); }},
    {"SystemCreationClassName", [](const PciDeviceFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const PciDeviceFacts& f) { return Text(f.SystemName); }},
};

bool CollectPciDevices(const SysRoot& root, const wmi::WmiClassSchema& schema,
                       std::vector<wmi::WmiInstance>& instances) {
  // The computer name is read once and shared by every instance.
  const auto systemName = ComputerName(root);
  const auto& names = DefaultPciNames();
  // The class code alone decides; only the devices of this class are read whole.
  for (const auto& slot : root.ListDir("/sys/bus/pci/devices")) {
    const auto classCode = ReadHexAttribute(root, "/sys/bus/pci/devices/" + slot + "/class");
    // An empty class from PciWmiClass cannot equal a real class name, so unsupported devices and
    // unreadable class attributes are skipped. The function always returns true, even when nothing
    // matched.
    if (!classCode || !EqualsIgnoringCase(PciWmiClass(*classCode), schema.ClassName)) continue;
    if (auto device = ReadPciDevice(root, slot)) instances.push_back(MapPciDevice(*device, names, schema, systemName));
  }
  return true;
}

// ======================= Win32_Bus

struct BusFacts {
  const BusInfo* Bus = nullptr;
  std::optional<std::string> SystemName;
};

constexpr Column<BusFacts> BusColumns[] = {
    {"BusNum", [](const BusFacts& f) { return Number(f.Bus->BusNum); }},
    {"BusType", [](const BusFacts& f) { return Number(f.Bus->BusType); }},
    {"Caption", [](const BusFacts&) { return Text("Bus"); }},
    {"CreationClassName", [](const BusFacts&) { return Text("Win32_Bus"); }},
    {"Description", [](const BusFacts&) { return Text("Bus"); }},
    {"DeviceID", [](const BusFacts& f) { return Text(f.Bus->DeviceId); }},
    {"Name", [](const BusFacts&) { return Text("Bus"); }},
    {"PNPDeviceID", [](const BusFacts& f) { return Text(f.Bus->PnpDeviceId); }},
    {"SystemCreationClassName", [](const BusFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const BusFacts& f) { return Text(f.SystemName); }},
};

bool CollectBuses(const SysRoot& root, const wmi::WmiClassSchema& schema,
                  std::vector<wmi::WmiInstance>& instances) {
  // One facts object is reused, its Bus pointer moved to each entry; the vector returned by
  // ReadBuses lives until the loop ends.
  BusFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& bus : ReadBuses(root)) {
    f.Bus = &bus;
    instances.push_back(MapInstance(schema, BusColumns, f));
  }
  return true;
}

// The property lists come from the column tables, so a column added to a table is declared with
// it.
constexpr auto PciDeviceProperties = PropertiesOf(PciDeviceColumns);
constexpr auto BusProperties = PropertiesOf(BusColumns);

}  // namespace

// The facts keep a pointer to device only while MapInstance runs. Each device costs up to three
// name lookups: device, class as a fallback, and vendor.
wmi::WmiInstance MapPciDevice(const PciDevice& device, const PciNames& names,
                              const wmi::WmiClassSchema& schema,
                              const std::optional<std::string>& systemName) {
  PciDeviceFacts f;
  f.Device = &device;
  f.ClassName = schema.ClassName;
  f.Name = PciDisplayName(device, names);
  f.Vendor = names.Vendor(device.VendorId);
  f.PnpDeviceId = PciPnpDeviceId(device);
  f.SystemName = systemName;
  return MapInstance(schema, PciDeviceColumns, f);
}

// Each collector pairs its gathering function with the properties its columns provide.
const ClassCollector PciDeviceCollector{CollectPciDevices, PciDeviceProperties};
const ClassCollector BusCollector{CollectBuses, BusProperties};

}  // namespace tallyvane::machine
