// The install folder and its working folders at the service's start. The service has no
// box to show: what keeps it from starting goes to standard error, which the service
// manager's journal keeps, and to the log as well once the log folder can take lines.
#pragma once

#include <ostream>

namespace tallyvane::service {

// Takes the registered install folder (GetAppPath) and makes sure that the log, conf and
// report folders under it exist (each missing one is made, the install folder itself
// never) and can be written. True when they can; otherwise one line on `errors` names the
// folder and the reason, and the result is false. A registered AppPath that is not a text
// is ignored with a warning on `errors` and in the log.
bool PrepareServiceFolders(std::ostream& errors);

}  // namespace tallyvane::service
