// What the report tables read besides the result tables: the uninstall entries of the
// registry (installed software and updates) and the driver list. Both are read anew at
// every table rendering, unless a rendering thread has a snapshot installed
// (report_snapshot.h), which read them once. The system source reads them as the day document does
// (core/installed_inventory); tests install a prepared source instead.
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

// The registry of this computer (HKEY_LOCAL_MACHINE) and its driver list.
const TReportInventorySource& SystemReportInventory();

// Installs the source the tables read (nullptr: back to the system source). The source
// must outlive every rendering that may use it.
void SetReportInventorySource(const TReportInventorySource* Source);
const TReportInventorySource& ReportInventorySource();

}  // namespace tallyvane
