// The install folder of a user who cannot write the system's.
//
// Installed from the packages, the system's install folder keeps its conf, log and report
// folders for the agent, which runs as root. A desktop user who starts the program there
// works in an install folder of their own, $XDG_DATA_HOME/tallyvane, registered as their
// AppPath (HKEY_CURRENT_USER), which the install-folder lookup reads before the local
// machine's: their settings, logs and reports stay theirs, and the agent's tree is left
// alone.
//
// The stylesheet and logo of report pages come with the program: a package keeps them in
// <install folder>/share/report/images, and the system's report/images only links there
// (the system's report folder may well be closed to the user). An install tree made by
// hand has no share/ and keeps them in report/images itself.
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
  bool SettingsMade = false;  // its settings file (server off) was written by this call
  std::string Reason;       // why the system's folder was passed over ("" when it was not)
  std::string Problem;      // why the per-user folder could not be used ("" when nothing failed)
};

// The report images the running program ships with: share/report/images of the folder
// above the folder of the program's own file (/proc/self/exe), so for
// /opt/tallyvane/bin/Tallyvane, /opt/tallyvane/share/report/images. Taken from where the
// program lies, never from settings or the environment, which another user may set. ""
// when the program's file cannot be found; the folder itself may not exist (an install
// tree has none).
std::string ShippedReportImagesFolder();

// At the desktop program's start, before the folder checks. When the current user has no
// AppPath of their own and a working folder of `appPath` cannot be written, makes the
// per-user install folder: conf/, log/ and report/, conf/SysInit.ini with the server
// switched off ([Server] ServerEnable=0, 0600) unless there is one, the report images
// copied into its report/images (those it lacks), and help/ as a link to the system's
// help folder; then registers it as the current user's AppPath and returns it. The
// images are the files of `shippedImages` when that is a folder, else those of the
// system's report/images. In every other case, and when making or registering it fails,
// `appPath` stays. Running it again finds what the first run made and changes nothing,
// but for a settings file removed since from the per-user folder, which is made again
// (server off).
TUserInstallFolder UseUserInstallFolderWhenNeeded(const std::string& appPath, const std::string& shippedImages);

// The same with the images the running program ships (ShippedReportImagesFolder).
TUserInstallFolder UseUserInstallFolderWhenNeeded(const std::string& appPath);

}  // namespace tallyvane
