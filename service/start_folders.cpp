#include "service/start_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/base/service_control.h"
#include "core/day_document/document_folder.h"
#include "foundation/messages.h"

namespace tallyvane::service {

namespace {

// Under the unit every folder but the install folder's conf/, log/ and report/ is mounted
// read-only (ProtectSystem=strict): a folder that gives EROFS there may only need a
// drop-in. Said when systemd started the agent and the write failed that way.
std::string UnderTheUnitHint(int error) {
  const char* invocation = std::getenv("INVOCATION_ID");
  if (error != EROFS || invocation == nullptr || *invocation == '\0') return std::string();
  return std::string(" Under systemd the agent writes only the folders its unit names in ReadWritePaths=: a "
                     "drop-in that adds this one (systemctl edit ") +
         ServiceProgramName + ") lets it write there.";
}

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
    const int error = NotWritableError(appPath);
    if (error == 0) return named + "cannot be made: the install folder refused it.";
    return named + "cannot be made: " + std::strerror(error) + "." + UnderTheUnitHint(error);
  }
  const int error = NotWritableError(folder);
  if (error == 0) return std::string();
  return named + "cannot be written: " + std::strerror(error) + "." + UnderTheUnitHint(error);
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

void ReportUnwritableDocumentFolder() {
  const std::string folder = DayDocumentFolder();
  const int error = DayDocumentFolderError(folder);
  if (error == 0) return;
  WriteLog(DayDocumentFolderText(folder, error) +
               " No day document can be saved until it can; the agent goes on serving." + UnderTheUnitHint(error),
           LogLevelError);
}

}  // namespace tallyvane::service
