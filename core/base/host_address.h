// This computer's IPv4 address for the answer records of the TCP server.
#pragma once

namespace tallyvane {

// Clears HostIP and sets it to this computer's address by the rule of the computer
// summary (FindLocalHost, platform/system_queries/local_address.h). Finding none is
// reported (warning box in the desktop program, level-4 log line in both) and leaves
// HostIP empty; a machine that does not say its name leaves it empty without a report.
void ResolveLocalHost();

}  // namespace tallyvane
