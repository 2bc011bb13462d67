// What the inventory reads besides the WMI classes: the uninstall entries of the
// registry (installed software and updates) and the kernel's driver list. The day
// document and the report tables both read them here, so both see the same entries.
#pragma once

#include <functional>
#include <string>
#include <utility>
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
// cannot be opened. The whole walk reads one state of the hive files. One of the four
// values that is not a string (a dword, binary data) is left out, as if it were missing;
// for a DisplayName that leaves the entry out of both lists. LeftOut (when given) gets a
// text for each, naming the entry, the value and its type.
std::vector<TUninstallEntry> ReadMachineUninstallEntries(std::vector<std::string>* LeftOut = nullptr);
// The same walk, handing each entry over with its subkey's name (by which a view finds the
// entry again) as soon as it is read: a caller that lists the entries keeps those handed
// over before a failure.
void ForEachMachineUninstallEntry(
    const std::function<void(const std::string& keyName, const TUninstallEntry& entry)>& visit,
    std::vector<std::string>* LeftOut = nullptr);

// Every value of one uninstall subkey, in stored order, as (name, text): strings and
// expandable strings as stored (not expanded), 32-bit integers in signed decimal. A value
// of another type is read as a string; when the registry refuses that, the listing ends
// with that value's name and an empty text. Empty when the key cannot be opened.
std::vector<std::pair<std::string, std::string>> ReadMachineUninstallValues(const std::string& keyName);

// The service names of the driver list (kernel, file-system and recognizer drivers in
// every state) in its order; empty when it cannot be read.
std::vector<std::string> ReadMachineDriverNames();

}  // namespace tallyvane
