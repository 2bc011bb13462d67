#include "core/installed_inventory/installed_inventory.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/system_queries/system_queries.h"

namespace tallyvane {

namespace {

constexpr const char* UninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

std::vector<TUninstallEntry> ReadMachineUninstallEntries(std::vector<std::string>* LeftOut) {
  std::vector<TUninstallEntry> entries;
  ForEachMachineUninstallEntry(
      [&entries](const std::string&, const TUninstallEntry& entry) { entries.push_back(entry); }, LeftOut);
  return entries;
}

namespace {

const char* TypeName(registry::RegDataType type) {
  switch (type) {
    case registry::RegDataType::Integer: return "a dword";
    case registry::RegDataType::Binary: return "binary data";
    default: return "of another type";
  }
}

}  // namespace

void ForEachMachineUninstallEntry(
    const std::function<void(const std::string& keyName, const TUninstallEntry& entry)>& visit,
    std::vector<std::string>* LeftOut) {
  // One look at the hive files for the whole walk, and every entry from the same state.
  const registry::SnapshotScope snapshot;
  registry::TRegistry reg(registry::RootKey::LocalMachine);
  if (!reg.OpenKeyReadOnly(UninstallKey)) return;
  const std::vector<std::string> subkeys = reg.GetKeyNames();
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
      if (!reg.ValueExists(name)) continue;
      try {
        *target = reg.ReadString(name);
      } catch (const registry::RegistryError&) {
        // One malformed value costs that value (a DisplayName, the entry), not every
        // entry after it, nor the day document.
        if (LeftOut) {
          const std::string type = TypeName(reg.GetDataType(name));
          LeftOut->push_back(std::string_view(name) == "DisplayName"
                                 ? "the uninstall entry \"" + subkey + "\" (its DisplayName is " + type + ", not a text)"
                                 : "the " + std::string(name) + " of the uninstall entry \"" + subkey + "\" (" + type +
                                       ", not a text)");
        }
      }
    }
    visit(subkey, entry);
  }
  reg.CloseKey();
}

std::vector<std::pair<std::string, std::string>> ReadMachineUninstallValues(const std::string& keyName) {
  std::vector<std::pair<std::string, std::string>> values;
  registry::TRegistry reg(registry::RootKey::LocalMachine);
  if (!reg.OpenKeyReadOnly(std::string(UninstallKey) + "\\" + keyName)) return values;
  for (const std::string& name : reg.GetValueNames()) {
    values.emplace_back(name, std::string());
    switch (reg.GetDataType(name)) {
      case registry::RegDataType::String:
      case registry::RegDataType::ExpandString:
        values.back().second = reg.ReadString(name);
        break;
      case registry::RegDataType::Integer:
        values.back().second = std::to_string(reg.ReadInteger(name));
        break;
      default:
        // Other kinds are asked for as strings, which only empty data survives; the
        // refusal ends the listing at this value.
        try {
          values.back().second = reg.ReadString(name);
        } catch (const registry::RegistryError&) {
          return values;
        }
        break;
    }
  }
  return values;
}

std::vector<std::string> ReadMachineDriverNames() {
  std::vector<std::string> names;
  std::vector<std::string> displayNames;
  const std::uint32_t driverKinds = ServiceKernelDriver | ServiceFileSystemDriver | ServiceRecognizerDriver;
  if (!EnumerateServices("", driverKinds, ServiceStateAll, names, displayNames)) return {};
  return names;
}

}  // namespace tallyvane
