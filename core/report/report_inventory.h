// What the report tables read besides the result tables: the uninstall entries of the
// registry (installed software and updates) and the driver list. A page is rendered from
// a report snapshot (report_snapshot.h), which takes them, with the result tables, from the
// inventory snapshot the program's collection gathered (the one its window shows and its
// day document holds), so a report reads nothing of the machine again. Only where nothing
// was collected (no collection installed, or none has run yet) are they read from this
// computer when a table is rendered; tests install a prepared source instead.
#pragma once

#include <string>
#include <vector>

#include "core/installed_inventory/installed_inventory.h"

namespace tallyvane {

class TReportInventorySource {
 public:
  virtual ~TReportInventorySource() = default;
  // Every subkey of the uninstall key that can be opened, in the registry's order; empty
  // when the key cannot be opened. Throws when one of the four values holds data that
  // is not a string.
  virtual std::vector<TUninstallEntry> ReadUninstallEntries() const = 0;
  // The service names of the driver list in its order; empty when it cannot be read.
  virtual std::vector<std::string> ReadDriverNames() const = 0;
};

// The registry of this computer (HKEY_LOCAL_MACHINE) and its driver list, read at each call.
const TReportInventorySource& SystemReportInventory();

// Installs a prepared source (nullptr: none). While one is installed, a report snapshot
// takes the uninstall entries and drivers from it and the result tables from the shared
// tables, whatever was collected. The source must outlive every rendering that may use it.
void SetReportInventorySource(const TReportInventorySource* Source);
// The prepared source; null when none is installed.
const TReportInventorySource* InstalledReportInventorySource();
// What a table rendering reads: the rendering thread's report snapshot, else the prepared
// source, else the system source.
const TReportInventorySource& ReportInventorySource();

}  // namespace tallyvane
