// The machine's WMI provider: one collector per class, each reading the machine under a
// SysRoot and producing instances in schema order.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/linux/common/sysroot.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine {

// Appends the class's instances. False only when the class cannot be read at all;
// a machine that simply has none of the thing answers true with nothing appended.
using ClassCollector =
    std::function<bool(const SysRoot&, const wmi::WmiClassSchema&, std::vector<wmi::WmiInstance>&)>;

struct CollectorEntry {
  std::string_view ClassName;
  ClassCollector Collect;
};

// Operating system, processes, firmware, processors, memory, slots and batteries.
void AddSystemCollectors(std::vector<CollectorEntry>& collectors);
// Storage, network, display, sound, input, printers, buses, controllers and ports.
void AddDeviceCollectors(std::vector<CollectorEntry>& collectors);

class MachineWmiProvider : public wmi::WmiProvider {
 public:
  explicit MachineWmiProvider(SysRoot root);
  bool Enumerate(const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& instances) override;

 private:
  SysRoot root_;
  std::vector<CollectorEntry> collectors_;
};

// The provider the programs use: the snapshot named by TALLYVANE_WMI_SNAPSHOT when set,
// otherwise the machine under TALLYVANE_SYSROOT. Installs it with wmi::SetWmiProvider.
void InstallDefaultWmiProvider();

}  // namespace tallyvane::machine
