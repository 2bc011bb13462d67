// The service program block: folder checks, the service module's life, and either the
// install/uninstall switches or the main loop until a stop request.
#pragma once

#include <string>
#include <vector>

namespace tallyvane::service {

// Runs the program with the arguments after its name; the result is the exit status.
int RunServiceProgram(const std::vector<std::string>& arguments);

}  // namespace tallyvane::service
