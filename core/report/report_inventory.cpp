#include "core/report/report_inventory.h"

#include <cstdint>

#include "platform/registry/registry.h"
#include "platform/system_queries/system_queries.h"

namespace tallyvane {

namespace {

constexpr const char* UninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class TSystemReportInventory final : public TReportInventorySource {
 public:
  std::vector<TUninstallEntry> ReadUninstallEntries() const override {
    std::vector<TUninstallEntry> entries;
    registry::TRegistry reg(registry::RootKey::LocalMachine);
    if (!reg.OpenKeyReadOnly(UninstallKey)) return entries;
    const std::vector<std::string> subkeys = reg.GetKeyNames();
    reg.CloseKey();
    for (const std::string& subkey : subkeys) {
      if (!reg.OpenKeyReadOnly(std::string(UninstallKey) + "\\" + subkey)) continue;
      TUninstallEntry entry;
      for (const std::string& valueName : reg.GetValueNames()) {
        // Value names count only when written exactly so; ReadString throws for a
        // value of another type, which ends the table.
        if (valueName == "DisplayName") {
          entry.DisplayName = reg.ReadString(valueName);
        } else if (valueName == "DisplayVersion") {
          entry.DisplayVersion = reg.ReadString(valueName);
        } else if (valueName == "Publisher") {
          entry.Publisher = reg.ReadString(valueName);
        } else if (valueName == "ReleaseType") {
          entry.ReleaseType = reg.ReadString(valueName);
        }
      }
      reg.CloseKey();
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::vector<std::string> ReadDriverNames() const override {
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    const std::uint32_t driverKinds = ServiceKernelDriver | ServiceFileSystemDriver | ServiceRecognizerDriver;
    if (!EnumerateServices("", driverKinds, ServiceStateAll, names, displayNames)) return {};
    return names;
  }
};

const TReportInventorySource* installedSource = nullptr;

}  // namespace

const TReportInventorySource& SystemReportInventory() {
  static const TSystemReportInventory source;
  return source;
}

void SetReportInventorySource(const TReportInventorySource* Source) { installedSource = Source; }

const TReportInventorySource& ReportInventorySource() {
  return installedSource != nullptr ? *installedSource : SystemReportInventory();
}

}  // namespace tallyvane
