// This computer's IPv4 address for the answer records of the TCP server.
#pragma once

namespace tallyvane {

// Clears HostIP and sets it to the first IPv4 address of the host name. A failure is
// reported (warning box in the desktop program, level-4 log line in both) and leaves
// HostIP empty.
void ResolveLocalHost();

}  // namespace tallyvane
