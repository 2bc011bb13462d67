// The service program's command-line switches: "INSTALL", "UNINSTALL" and "SILENT",
// each after "/" or "-", matched without regard to letter case.
#pragma once

#include <string>
#include <vector>

namespace tallyvane::service {

enum class TServiceRunKind { Run, Install, Uninstall };

struct TServiceCommandLine {
  TServiceRunKind Kind = TServiceRunKind::Run;
  bool Silent = false;  // no report of the install or uninstall result
};

// True when one argument is the switch `name` after "/" or "-", in any letter case.
bool FindCmdLineSwitch(const std::vector<std::string>& arguments, const std::string& name);

// The arguments after the program name. INSTALL wins over UNINSTALL when both are given;
// other arguments are ignored.
TServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments);

}  // namespace tallyvane::service
