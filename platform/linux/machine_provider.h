// The machine's WMI provider: every class it serves, each with the collector of its
// family, reading the machine under a SysRoot and producing instances in schema order.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/linux/cpu_load.h"
#include "platform/linux/cpuid.h"
#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine {

struct CollectorEntry {
  std::string_view ClassName;
  ClassCollector Collector;
};

// The registry: one entry per class the provider serves, in the order the service
// collects them.
std::span<const CollectorEntry> MachineCollectors();

// Every query, the provider's creation and ExpectCollection take a reading of /proc/stat
// (kept for a few seconds), so that the processor class measures the load over a window
// that opened when the collection began, when a refresh was asked for, or when the
// program started for its first collection.
// The processor's report of its caches (CPUID) is the live processor's when the root is
// "/" and absent for any other root, unless one is given.
class MachineWmiProvider : public wmi::WmiProvider {
 public:
  explicit MachineWmiProvider(SysRoot root);
  // With the clock and the wait of the load measurement given.
  MachineWmiProvider(SysRoot root, CpuLoadSampler::Hooks hooks);
  // With the processor's report given (leaves recorded on a machine the root describes).
  MachineWmiProvider(SysRoot root, CpuidSource cpuid);
  bool Enumerate(const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& instances) override;
  // Takes a reading of /proc/stat: a refresh request arrives two seconds before its
  // collection, which then measures the load over those seconds without waiting.
  void ExpectCollection() override;
  // The kernel's memory blocks (/sys/devices/system/memory), present ones whether online or
  // not: memory the machine has, which MemTotal counts short by the kernel's own reserve.
  std::optional<std::int64_t> InstalledMemoryBytes() override;
  std::uint64_t TakeCommandLinesCut() override;

 private:
  SysRoot root_;
  std::atomic<std::uint64_t> commandLinesCut_{0};
  CpuLoadSampler sampler_;
  CpuidSource cpuid_;
};

// The provider the programs use: the snapshot named by TALLYVANE_WMI_SNAPSHOT when set,
// otherwise the machine under TALLYVANE_SYSROOT. Installs it with wmi::SetWmiProvider.
void InstallDefaultWmiProvider();

}  // namespace tallyvane::machine
