/*
 * Serves the Linux machine's WMI classes. A fixed table maps each class name to its family's
 * collector, and Enumerate finds the schema's class in it and runs that collector against the
 * provider's SysRoot. The provider keeps a CPU load sampler and a CPUID source across queries. A
 * reading is taken at construction, on every matched query and on ExpectCollection. Collectors
 * that need this state get a ProviderContext, and the command-line cuts they report are summed
 * atomically until TakeCommandLinesCut drains the total. InstallDefaultWmiProvider chooses between
 * a snapshot file and the live machine, from the environment.
 */
#include "platform/linux/machine_provider.h"

#include <cstdlib>
#include <limits>
#include <memory>

#include "foundation/text.h"
#include "platform/linux/cpu.h"
#include "platform/linux/display.h"
#include "platform/linux/firmware.h"
#include "platform/linux/input.h"
#include "platform/linux/memory.h"
#include "platform/linux/network.h"
#include "platform/linux/os.h"
#include "platform/linux/pci.h"
#include "platform/linux/ports.h"
#include "platform/linux/power.h"
#include "platform/linux/printers.h"
#include "platform/linux/slots.h"
#include "platform/linux/storage.h"
#include "platform/wmi/snapshot_provider.h"

namespace tallyvane::machine {

// A function-local static, so the array is initialised on the first call rather than during static
// initialisation, whose order across the family units is unspecified. Six classes share
// PciDeviceCollector; only the schema passed to it differs.
std::span<const CollectorEntry> MachineCollectors() {
  // Built on first use: the collectors are constants of the family units.
  static const CollectorEntry entries[] = {
      {"Win32_OperatingSystem", OperatingSystemCollector},    // os
      {"Win32_Process", ProcessCollector},                    // os
      {"Win32_BIOS", BiosCollector},                          // firmware
      {"Win32_Processor", ProcessorCollector},                // cpu
      {"Win32_CacheMemory", CacheMemoryCollector},            // cpu
      {"Win32_PhysicalMemory", PhysicalMemoryCollector},      // memory
      {"Win32_DiskDrive", DiskDriveCollector},                // storage
      {"Win32_LogicalDisk", LogicalDiskCollector},            // storage
      {"Win32_CDROMDrive", CdromDriveCollector},              // storage
      {"Win32_FloppyDrive", FloppyDriveCollector},            // storage
      {"Win32_TapeDrive", TapeDriveCollector},                // storage
      {"Win32_BaseBoard", BaseBoardCollector},                // firmware
      {"Win32_DesktopMonitor", DesktopMonitorCollector},      // display
      {"Win32_VideoController", VideoControllerCollector},    // display
      {"Win32_SoundDevice", PciDeviceCollector},              // pci
      {"Win32_NetworkAdapter", NetworkAdapterCollector},      // network
      {"Win32_POTSModem", PotsModemCollector},                // ports
      {"Win32_Keyboard", KeyboardCollector},                  // input
      {"Win32_PointingDevice", PointingDeviceCollector},      // input
      {"Win32_Printer", PrinterCollector},                    // printers
      {"Win32_Bus", BusCollector},                            // pci
      {"Win32_SystemSlot", SystemSlotCollector},              // slots
      {"Win32_1394Controller", PciDeviceCollector},           // pci
      {"Win32_IDEController", PciDeviceCollector},            // pci
      {"Win32_USBController", PciDeviceCollector},            // pci
      {"Win32_SCSIController", PciDeviceCollector},           // pci
      {"Win32_PCMCIAController", PciDeviceCollector},         // pci
      {"Win32_SerialPort", SerialPortCollector},              // ports
      {"Win32_ParallelPort", ParallelPortCollector},          // ports
      {"Win32_Battery", BatteryCollector},                    // power
      {"Win32_PhysicalMemoryArray", PhysicalMemoryArrayCollector},  // memory
  };
  return entries;
}

// cpuid_ is initialised from root_ after root_ has been moved in. This works because root_ is
// declared before cpuid_. The reading taken here opens the load window for the first collection.
MachineWmiProvider::MachineWmiProvider(SysRoot root) : root_(std::move(root)), cpuid_(CpuidSource::ForRoot(root_)) {
  sampler_.Sample(root_);
}

MachineWmiProvider::MachineWmiProvider(SysRoot root, CpuLoadSampler::Hooks hooks)
    : root_(std::move(root)), sampler_(std::move(hooks)), cpuid_(CpuidSource::ForRoot(root_)) {
  sampler_.Sample(root_);
}

// sampler_ is default-constructed here, without the hooks of the other constructor.
MachineWmiProvider::MachineWmiProvider(SysRoot root, CpuidSource cpuid)
    : root_(std::move(root)), cpuid_(std::move(cpuid)) {
  sampler_.Sample(root_);
}

bool MachineWmiProvider::Enumerate(const wmi::WmiClassSchema& schema,
                                   std::vector<wmi::WmiInstance>& instances) {
  for (const CollectorEntry& entry : MachineCollectors()) {
    // Names are matched without regard to case, and the first matching entry in table order is
    // used. For example, "win32_keyboard" finds the Win32_Keyboard entry.
    if (EqualsIgnoringCase(entry.ClassName, schema.ClassName)) {
      // Only a matched query takes a reading, and it is taken before the collector runs. A class
      // missing from the table takes no reading.
      sampler_.Sample(root_);
      if (entry.Collector.CollectInContext) {
        // The context is made fresh for each query and its CommandLinesCut starts at 0, so only
        // this query's count is added to the total.
        ProviderContext context{sampler_, cpuid_};
        const bool collected = entry.Collector.CollectInContext(root_, context, schema, instances);
        commandLinesCut_ += context.CommandLinesCut;
        return collected;
      }
      return entry.Collector.Collect(root_, schema, instances);
    }
  }
  return false;  // no source for this class on this machine: the query fails like WMI's
}

void MachineWmiProvider::ExpectCollection() { sampler_.Sample(root_); }

std::optional<std::int64_t> MachineWmiProvider::InstalledMemoryBytes() {
  const std::optional<std::uint64_t> bytes = MemoryBlocksBytes(root_);
  // A byte count above INT64_MAX cannot fit the signed result and gives nullopt, as does an absent
  // count.
  if (!bytes || *bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(*bytes);
}

// exchange(0) reads and resets in one atomic step, so counts added by a concurrent Enumerate are
// not lost between the read and the reset.
std::uint64_t MachineWmiProvider::TakeCommandLinesCut() { return commandLinesCut_.exchange(0); }

void InstallDefaultWmiProvider() {
  const char* snapshot = std::getenv("TALLYVANE_WMI_SNAPSHOT");
  // An empty TALLYVANE_WMI_SNAPSHOT counts as unset and selects the live machine.
  if (snapshot && *snapshot) {
    wmi::SetWmiProvider(std::make_shared<wmi::SnapshotWmiProvider>(snapshot));
  } else {
    wmi::SetWmiProvider(std::make_shared<MachineWmiProvider>(SysRoot::FromEnvironment()));
  }
}

}  // namespace tallyvane::machine
