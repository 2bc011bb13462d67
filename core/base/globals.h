// The core's process-wide state: the path globals and the settings globals. Each group
// is one object a test can reset. The values that TCP connection threads read
// (BackupFilePath, BackupFilePrefix, HostIP) and LogFilePrefix, which the log writer may
// set on any thread, live behind one lock and are reached through accessors.
#pragma once

#include <mutex>
#include <string>

namespace tallyvane {

// Which program this process is. The shared operations differ in a few points between
// the two (the service shows no boxes, reads and writes fewer settings, ...).
enum class ProgramBuild { Desktop, Service };
extern ProgramBuild CurrentProgramBuild;

// Folder paths end with "/" so that a file name is appended directly.
struct TPathGlobals {
  std::string AppPath;         // the install folder, no trailing "/"; ".." when unregistered
  std::string IniFileName;     // AppPath + "/conf/SysInit.ini"
  std::string LogDir;          // AppPath + "/log/"
  std::string ReportDir;       // AppPath + "/report/"
  std::string TemplateDir;     // the report folder (desktop only)
  std::string HelpFileName;    // desktop only
  std::string ServiceExePath;  // AppPath + "/bin/TallyvaneService" (desktop only)
  void Reset() { *this = TPathGlobals{}; }
};

// Settings read by the main thread only.
struct TSettingsGlobals {
  bool isDebug = false;
  int WindowWidth = 1024;
  int WindowHeight = 768;
  bool ShowFunctionBar = true;
  bool RunAsService = false;
  bool RunAsWinService = false;
  bool AutoSaveConfig = false;
  bool ServerEnable = true;
  int ServerPort = 8099;
  int ConnectionTimeout = 5000;  // milliseconds
  int HouseKeepDay = 7;
  bool FirstRun = false;
  void Reset() { *this = TSettingsGlobals{}; }
};

// Settings shared with other threads; every access takes the one lock.
class TSharedSettings {
 public:
  std::string BackupFilePath() const;
  std::string BackupFilePrefix() const;
  std::string HostIP() const;
  std::string LogFilePrefix() const;
  void SetBackupFilePath(std::string value);
  void SetBackupFilePrefix(std::string value);
  void SetHostIP(std::string value);
  void SetLogFilePrefix(std::string value);
  // Both day-document values read under one lock, so they always belong together.
  void BackupFileLocation(std::string& path, std::string& prefix) const;
  // The log writer's rule: an empty prefix becomes "system_" (and stays so); the prefix
  // in force is returned.
  std::string LogFilePrefixForWrite();
  void Reset();

 private:
  mutable std::mutex lock_;
  std::string backupFilePath_;
  std::string backupFilePrefix_ = "TalVane_";
  std::string hostIP_;
  std::string logFilePrefix_ = "system_";
};

extern TPathGlobals Paths;
extern TSettingsGlobals Settings;
extern TSharedSettings SharedSettings;

// Back to the start state, for tests.
void ResetCoreGlobals();

}  // namespace tallyvane
