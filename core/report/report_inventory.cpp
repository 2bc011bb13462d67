/*
 * Decides where report tables read the uninstall entries and driver names from. The rendering
 * thread's report snapshot comes first, then a source installed through SetReportInventorySource,
 * and otherwise a single system source that reads the machine on each call.
 */
#include "core/report/report_inventory.h"

#include "core/report/report_snapshot.h"

namespace tallyvane {

namespace {

// A non-string value makes the uninstall read throw, which ends the table.
class TSystemReportInventory final : public TReportInventorySource {
 public:
  std::vector<TUninstallEntry> ReadUninstallEntries() const override { return ReadMachineUninstallEntries(); }
  std::vector<std::string> ReadDriverNames() const override { return ReadMachineDriverNames(); }
};

// Held by pointer and not owned. Null means no prepared source is installed.
const TReportInventorySource* installedSource = nullptr;

}  // namespace

const TReportInventorySource& SystemReportInventory() {
  static const TSystemReportInventory source;
  return source;
}

void SetReportInventorySource(const TReportInventorySource* Source) { installedSource = Source; }

const TReportInventorySource* InstalledReportInventorySource() { return installedSource; }

const TReportInventorySource& ReportInventorySource() {
  // A snapshot taken for this rendering wins even over an installed prepared source.
  if (const TReportSnapshot* snapshot = InstalledReportSnapshot()) return *snapshot;
  return installedSource != nullptr ? *installedSource : SystemReportInventory();
}

}  // namespace tallyvane
