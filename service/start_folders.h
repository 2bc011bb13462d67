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

// Once the settings are loaded, before the first save: when the folder of the day
// documents (FilenamePath and the prefix) cannot take today's document, one line in the
// log names the folder and the reason. The agent goes on: it serves the answer record
// (and a document once one can be written), and each save that fails says so again.
// Under systemd (INVOCATION_ID set) a folder the sandbox keeps read-only gets the way
// out: a drop-in with ReadWritePaths=. A working folder that cannot be written ends the
// agent instead (PrepareServiceFolders); both say the same under systemd.
void ReportUnwritableDocumentFolder();

}  // namespace tallyvane::service
