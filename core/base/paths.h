// The install folder and the working folders under it. Each check stores its path global
// (Paths in core/base/globals.h; AppPath and LogDir in SharedSettings) when the folder
// exists or could be created. The checks run on the main thread, except the log folder's,
// which the log writer runs on any thread.
#pragma once

#include <string>
#include <vector>

namespace tallyvane {

// Where the install folder is registered (current user first, then local machine).
inline constexpr const char* AppPathRegistryKey = "Software\\marnox\\Tallyvane\\Settings";
inline constexpr const char* AppPathValueName = "AppPath";
inline constexpr const char* IniFileBaseName = "SysInit.ini";
// The help document under the install folder.
inline constexpr const char* HelpFileRelativePath = "/help/Tallyvane.html";
// The program file of the service under the install folder.
inline constexpr const char* ServiceExeRelativePath = "/bin/TallyvaneService";

// The registered install folder: the current user's AppPath, else the local machine's,
// ".." when neither is registered, "" when the lookup fails with an error. An AppPath
// that is not a text is passed over as if it were not registered; when `warnings` is
// given, one line per such value is added to it.
std::string GetAppPath(std::vector<std::string>* warnings = nullptr);

// True when the current user (HKEY_CURRENT_USER) has an AppPath of their own: a text that
// is not empty.
bool CurrentUserHasAppPath();

// Why this process (its effective user and groups) cannot make files in the folder
// `path` (the error's text), "" when it can.
std::string NotWritableReason(const std::string& path);
// The same as the error number: 0 when it can.
int NotWritableError(const std::string& path);

// Whether this process can make a new file in `folder` ("" the working folder): 0 when it
// can, else the error that keeps it from it (ENOENT, ENOTDIR, EACCES, EROFS, ENOSPC ...).
// A real file is made there and let go at once (an unnamed one, which leaves nothing
// behind), since a read-only mount, an access-control list or missing capabilities can
// make a check of the mode bits say yes where a write fails; where the file system cannot
// make unnamed files, the kernel's access check answers.
int NewFileError(const std::string& folder);

// The folder a file-name setting puts its files in can take them: NewFileError, except
// that a full disk or quota (ENOSPC, EDQUOT) is no fault of the setting and counts as 0.
int SettingFolderError(const std::string& folder);
// What is wrong with such a folder, as the end of a sentence: "does not exist", "is not a
// folder" or "cannot be written: " and the error's text.
std::string SettingFolderProblem(int error);

// The folder the log files go to with the System Log Filename `prefix`: the log folder
// (LogDir, as CheckLogDir stored it) followed by the prefix, up to its last "/". The
// prefix is appended to the folder as it is, so even one that starts with "/" lies in the
// log folder. An empty prefix stands for the writer's default.
std::string LogFileFolder(const std::string& prefix);

// Each tests its folder under AppPath and creates it (one level, never the parents) when
// missing; True when the folder exists afterwards, and then the path global is stored.
bool CheckConfigDir();    // AppPath/conf/, stores IniFileName = AppPath/conf/SysInit.ini
bool CheckLogDir();       // AppPath/log/, stores LogDir
bool CheckReportDir();    // AppPath/report/, stores ReportDir
bool CheckTemplateDir();  // AppPath/report/, stores TemplateDir
// CheckLogDir for the install folder `AppPath` (the log writer passes the copy it read with
// its other settings): the log folder when it exists afterwards, "" otherwise.
std::string CheckLogDirOf(const std::string& AppPath);
// True when the help document was found, under AppPath or in ProjectGroupV1 beside it;
// stores HelpFileName.
bool CheckHelpFile();

}  // namespace tallyvane
