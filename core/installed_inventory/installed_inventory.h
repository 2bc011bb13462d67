// What the inventory reads besides the WMI classes: the uninstall entries of the
// registry (installed software and updates) and the kernel's driver list. The day
// document and the report tables both read them here, so both see the same entries.
#pragma once

#include <string>
#include <vector>

namespace tallyvane {

// The four string values of one uninstall subkey; a missing value reads as "".
struct TUninstallEntry {
  std::string DisplayName;
  std::string DisplayVersion;
  std::string Publisher;
  std::string ReleaseType;
};

// Every subkey of HKEY_LOCAL_MACHINE's uninstall key that can be opened, in the
// registry's order, with its four values read by their exact names; empty when the key
// cannot be opened. The whole walk reads one state of the hive files. Throws
// registry::RegistryError when one of the four values holds data that is not a string:
// each caller decides what that failure ends.
std::vector<TUninstallEntry> ReadMachineUninstallEntries();

// The service names of the driver list (kernel, file-system and recognizer drivers in
// every state) in its order; empty when it cannot be read.
std::vector<std::string> ReadMachineDriverNames();

}  // namespace tallyvane
