#include "core/installed_inventory/installed_inventory.h"

#include <cstdint>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/system_queries/system_queries.h"

namespace tallyvane {

namespace {

constexpr const char* UninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

std::vector<TUninstallEntry> ReadMachineUninstallEntries() {
  std::vector<TUninstallEntry> entries;
  // One look at the hive files for the whole walk, and every entry from the same state.
  const registry::SnapshotScope snapshot;
  registry::TRegistry reg(registry::RootKey::LocalMachine);
  if (!reg.OpenKeyReadOnly(UninstallKey)) return entries;
  const std::vector<std::string> subkeys = reg.GetKeyNames();
  entries.reserve(subkeys.size());
  for (const std::string& subkey : subkeys) {
    if (!reg.OpenKeyReadOnly(std::string(UninstallKey) + "\\" + subkey)) continue;
    TUninstallEntry entry;
    // Only these four values matter, named exactly; asking for each is the same as
    // listing every value name and picking them out, without copying the list.
    const std::pair<const char*, std::string*> wanted[] = {{"DisplayName", &entry.DisplayName},
                                                           {"DisplayVersion", &entry.DisplayVersion},
                                                           {"Publisher", &entry.Publisher},
                                                           {"ReleaseType", &entry.ReleaseType}};
    for (const auto& [name, target] : wanted) {
      if (reg.ValueExists(name)) *target = reg.ReadString(name);
    }
    entries.push_back(std::move(entry));
  }
  reg.CloseKey();
  return entries;
}

std::vector<std::string> ReadMachineDriverNames() {
  std::vector<std::string> names;
  std::vector<std::string> displayNames;
  const std::uint32_t driverKinds = ServiceKernelDriver | ServiceFileSystemDriver | ServiceRecognizerDriver;
  if (!EnumerateServices("", driverKinds, ServiceStateAll, names, displayNames)) return {};
  return names;
}

}  // namespace tallyvane
