// The PCI bus: the devices under /sys/bus/pci with their ids, and their names from the
// pci.ids database through libpci. Sound devices, the five controller classes and the
// buses are mapped here; video controllers in display.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/sysroot.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine::devices {

struct PciDevice {
  std::string Slot;             // "0000:00:1f.2"
  unsigned VendorId = 0;
  unsigned DeviceId = 0;
  unsigned SubVendorId = 0;
  unsigned SubDeviceId = 0;
  unsigned ClassCode = 0;       // base class, sub-class, programming interface: 0x010601
  unsigned Revision = 0;
  std::optional<std::string> Driver;  // bound kernel driver, nullopt when none is bound
};

// Every device of /sys/bus/pci/devices in address order; a device whose vendor, device
// or class id cannot be read is left out.
std::vector<PciDevice> ReadPciDevices(const SysRoot& root);
// One device by its address; nullopt when it is missing or unreadable.
std::optional<PciDevice> ReadPciDevice(const SysRoot& root, const std::string& slot);

// Names from the pci.ids database. A missing or damaged database gives no names; the
// ids stay usable. Thread-safe.
class PciNames {
 public:
  // The database libpci uses by default, or the given file.
  explicit PciNames(std::string databasePath = {});
  ~PciNames();
  PciNames(const PciNames&) = delete;
  PciNames& operator=(const PciNames&) = delete;

  std::optional<std::string> Vendor(unsigned vendorId) const;
  std::optional<std::string> Device(unsigned vendorId, unsigned deviceId) const;
  // The sub-class name ("USB controller"), or the base class name when the sub-class has none.
  std::optional<std::string> ClassName(unsigned classCode) const;
  bool HasDatabase() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process-wide database, opened on first use.
const PciNames& DefaultPciNames();

// "PCI\VEN_8086&DEV_A282&SUBSYS_86941043&REV_00\0000:00:17.0", the form Windows gives
// PCI devices, with the bus address as the instance part.
std::string PciPnpDeviceId(const PciDevice& device);
// The device's own name, else its class name; nullopt when the database knows neither.
std::optional<std::string> PciDisplayName(const PciDevice& device, const PciNames& names);

// Which WMI class a PCI device belongs to, by its class code; empty when none of ours.
std::string_view PciWmiClass(unsigned classCode);

// The properties shared by the PCI-based device classes (names, ids, driver state).
wmi::WmiInstance MapPciDevice(const PciDevice& device, const PciNames& names,
                              const wmi::WmiClassSchema& schema,
                              const std::optional<std::string>& systemName);

// Win32_Bus: one instance per PCI bus ("PCI_BUS_0"), the ACPI bus and PCMCIA sockets.
struct BusInfo {
  std::string DeviceId;   // "PCI_BUS_0"
  int BusType = 0;        // WMI interface type: 5 PCI, 0 internal, 8 PCMCIA
  unsigned BusNum = 0;
  std::optional<std::string> PnpDeviceId;
};
std::vector<BusInfo> ReadBuses(const SysRoot& root);
wmi::WmiInstance MapBus(const BusInfo& bus, const wmi::WmiClassSchema& schema,
                        const std::optional<std::string>& systemName);

// Collectors: sound devices, the five controller classes and the buses.
bool CollectPciClass(const SysRoot& root, const wmi::WmiClassSchema& schema,
                     std::vector<wmi::WmiInstance>& instances);
bool CollectBuses(const SysRoot& root, const wmi::WmiClassSchema& schema,
                  std::vector<wmi::WmiInstance>& instances);

}  // namespace tallyvane::machine::devices
