#include "service/start_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/paths.h"
#include "foundation/messages.h"

namespace tallyvane::service {

namespace {

// Why the install folder cannot hold the working folders, "" when it can.
std::string InstallFolderProblem(const std::string& appPath) {
  if (appPath.empty()) return "No install folder could be found.";
  struct stat info{};
  if (::stat(appPath.c_str(), &info) != 0) {
    return "The install folder \"" + appPath + "\" cannot be used: " + std::strerror(errno) + ".";
  }
  if (!S_ISDIR(info.st_mode)) return "The install folder \"" + appPath + "\" is not a folder.";
  return std::string();
}

// Why the working folder `folder` (the `label` folder under the install folder) is missing
// or cannot be written; "" when it is fine. `found` says whether its check found or made it.
std::string WorkingFolderProblem(const std::string& appPath, const char* label, const std::string& folder,
                                 bool found) {
  const std::string named = std::string("The ") + label + " folder \"" + folder + "\" ";
  if (!found) {
    // Without its "/": a file under the folder's name is then found, not refused.
    const std::string entry = folder.substr(0, folder.size() - 1);
    struct stat info{};
    if (::lstat(entry.c_str(), &info) == 0) {
      return named + "cannot be made: something that is not a folder is in its place.";
    }
    std::string reason = NotWritableReason(appPath);
    if (reason.empty()) reason = "the install folder refused it";
    return named + "cannot be made: " + reason + ".";
  }
  const std::string reason = NotWritableReason(folder);
  return reason.empty() ? std::string() : named + "cannot be written: " + reason + ".";
}

}  // namespace

bool PrepareServiceFolders(std::ostream& errors) {
  std::vector<std::string> warnings;
  SharedSettings.SetAppPath(GetAppPath(&warnings));
  for (const std::string& warning : warnings) errors << warning << std::endl;
  const std::string appPath = SharedSettings.AppPath();
  if (const std::string problem = InstallFolderProblem(appPath); !problem.empty()) {
    errors << problem << std::endl;
    return false;
  }
  // Without a log folder nothing can be logged: standard error alone says why.
  if (const std::string problem = WorkingFolderProblem(appPath, "log", appPath + "/log/", CheckLogDir());
      !problem.empty()) {
    errors << problem << std::endl;
    return false;
  }
  for (const std::string& warning : warnings) WriteLog(warning, LogLevelWarning);

  struct Folder {
    const char* label;
    bool (*check)();
    const char* missingText;  // the log line of a folder that is not there
  };
  const Folder folders[] = {
      {"conf", CheckConfigDir, ErrInitFolderNotFound},
      {"report", CheckReportDir, ErrReportFolderNotFound},
  };
  for (const Folder& folder : folders) {
    const bool found = folder.check();
    const std::string problem =
        WorkingFolderProblem(appPath, folder.label, appPath + "/" + folder.label + "/", found);
    if (problem.empty()) continue;
    WriteLog(found ? problem : std::string(folder.missingText), LogLevelError);
    errors << problem << std::endl;
    return false;
  }
  return true;
}

}  // namespace tallyvane::service
