#include "service/command_line.h"

#include "foundation/text.h"

namespace tallyvane::service {

bool FindCmdLineSwitch(const std::vector<std::string>& arguments, const std::string& name) {
  for (const auto& argument : arguments) {
    if (argument.size() == name.size() + 1 && (argument[0] == '/' || argument[0] == '-') &&
        EqualsIgnoringCase(std::string_view(argument).substr(1), name)) {
      return true;
    }
  }
  return false;
}

TServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments) {
  TServiceCommandLine commandLine;
  if (FindCmdLineSwitch(arguments, "INSTALL")) {
    commandLine.Kind = TServiceRunKind::Install;
  } else if (FindCmdLineSwitch(arguments, "UNINSTALL")) {
    commandLine.Kind = TServiceRunKind::Uninstall;
  }
  commandLine.Silent = FindCmdLineSwitch(arguments, "SILENT");
  return commandLine;
}

}  // namespace tallyvane::service
