#include <cstdlib>

#include "platform/linux/common/collectors.h"
#include "platform/wmi/snapshot_provider.h"
#include "foundation/text.h"

namespace tallyvane::machine {

MachineWmiProvider::MachineWmiProvider(SysRoot root) : root_(std::move(root)) {
  AddSystemCollectors(collectors_);
  AddDeviceCollectors(collectors_);
}

bool MachineWmiProvider::Enumerate(const wmi::WmiClassSchema& schema,
                                   std::vector<wmi::WmiInstance>& instances) {
  for (const auto& entry : collectors_) {
    if (EqualsIgnoringCase(entry.ClassName, schema.ClassName)) {
      return entry.Collect(root_, schema, instances);
    }
  }
  return false;  // no source for this class on this machine: the query fails like WMI's
}

void InstallDefaultWmiProvider() {
  const char* snapshot = std::getenv("TALLYVANE_WMI_SNAPSHOT");
  if (snapshot && *snapshot) {
    wmi::SetWmiProvider(std::make_shared<wmi::SnapshotWmiProvider>(snapshot));
  } else {
    wmi::SetWmiProvider(std::make_shared<MachineWmiProvider>(SysRoot::FromEnvironment()));
  }
}

}  // namespace tallyvane::machine
