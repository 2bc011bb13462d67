// The install folder of a user who cannot write the system's.
//
// Installed from the packages, the system's install folder keeps its conf, log and report
// folders for the agent, which runs as root. A desktop user who starts the program there
// works in an install folder of their own, $XDG_DATA_HOME/tallyvane, registered as their
// AppPath (HKEY_CURRENT_USER), which the install-folder lookup reads before the local
// machine's: their settings, logs and reports stay theirs, and the agent's tree is left
// alone.
#pragma once

#include <string>

namespace tallyvane {

inline constexpr const char* UserInstallFolderName = "tallyvane";

// $XDG_DATA_HOME/tallyvane when XDG_DATA_HOME is an absolute path, else
// <home>/.local/share/tallyvane; "" when the user has no home folder.
std::string UserInstallFolder();

// "" when this process can write the conf, log and report folders of the install folder
// `appPath` (a missing one when the install folder lets it be made); else the first that
// it cannot, with the reason.
std::string InstallFolderWriteProblem(const std::string& appPath);

// What UseUserInstallFolderWhenNeeded did.
struct TUserInstallFolder {
  std::string AppPath;      // the install folder to use from now on
  bool Registered = false;  // a per-user install folder was made and registered
  std::string Reason;       // why the system's folder was passed over ("" when it was not)
  std::string Problem;      // why the per-user folder could not be used ("" when nothing failed)
};

// At the desktop program's start, before the folder checks. When the current user has no
// AppPath of their own and a working folder of `appPath` cannot be written, makes the
// per-user install folder: conf/, log/ and report/, the files of the system's
// report/images copied into its report/images (those it lacks), and help/ as a link to
// the system's help folder; then registers it as the current user's AppPath and returns
// it. In every other case, and when making or registering it fails, `appPath` stays.
// Running it again finds what the first run made and changes nothing.
TUserInstallFolder UseUserInstallFolderWhenNeeded(const std::string& appPath);

}  // namespace tallyvane
