// Printers: the destinations of the CUPS scheduler. Class: Win32_Printer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

// One CUPS destination as cupsGetDests gives it: its name, instance, default flag and
// the printer attributes CUPS copies into its options ("printer-state", "printer-type",
// "printer-info", "printer-location", "printer-make-and-model", "device-uri", ...).
struct PrinterDestination {
  std::string Name;
  std::optional<std::string> Instance;
  bool IsDefault = false;
  std::map<std::string, std::string> Options;
};

// A URI without the user name and password some backends carry ("smb://user:pw@host/q"
// gives "smb://host/q").
std::string UriWithoutCredentials(const std::string& uri);

// The destinations of the scheduler at `server` (a host name or a domain socket path);
// empty when no scheduler answers within `timeoutMs`.
std::vector<PrinterDestination> ReadCupsDestinations(const std::string& server, int port, int timeoutMs);

// ---- Classes

// Win32_Printer from one destination.
wmi::WmiInstance MapPrinter(const PrinterDestination& destination, const wmi::WmiClassSchema& schema,
                            const std::optional<std::string>& systemName);

extern const ClassCollector PrinterCollector;

}  // namespace tallyvane::machine
