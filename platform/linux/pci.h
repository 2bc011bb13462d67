// The PCI bus: the devices under /sys/bus/pci with their ids, and their names from the
// pci.ids database through libpci; the buses of /sys/class/pci_bus, ACPI and PCMCIA.
// Classes: Win32_SoundDevice, Win32_1394Controller, Win32_IDEController,
// Win32_USBController, Win32_SCSIController, Win32_PCMCIAController (one table for all six,
// chosen by the PCI class code) and Win32_Bus. Video controllers are in display.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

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

// Win32_Bus: one instance per PCI bus ("PCI_BUS_0"), the ACPI bus and PCMCIA sockets.
struct BusInfo {
  std::string DeviceId;   // "PCI_BUS_0"
  int BusType = 0;        // WMI interface type: 5 PCI, 0 internal, 8 PCMCIA
  unsigned BusNum = 0;
  std::optional<std::string> PnpDeviceId;
};
std::vector<BusInfo> ReadBuses(const SysRoot& root);

// ---- Classes

// One instance of a PCI device class (sound or controller) from the device.
wmi::WmiInstance MapPciDevice(const PciDevice& device, const PciNames& names,
                              const wmi::WmiClassSchema& schema,
                              const std::optional<std::string>& systemName);

// Sound devices and the five controller classes: the devices whose class code PciWmiClass
// gives the queried class.
extern const ClassCollector PciDeviceCollector;
extern const ClassCollector BusCollector;

}  // namespace tallyvane::machine
