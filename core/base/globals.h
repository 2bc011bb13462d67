// The core's process-wide state: the path globals and the settings globals. Each group
// is one object a test can reset.
//
// Threads: TPathGlobals and TSettingsGlobals belong to the main thread. Everything another
// thread reads lives in SharedSettings behind one lock and is reached through accessors:
// what the TCP connections read (BackupFilePath, BackupFilePrefix, HostIP) and what the
// log writer reads on any thread (AppPath, LogDir, LogFilePrefix, isDebug, HouseKeepDay).
// The settings loader and the Options write them there; a reader takes a copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tallyvane {

// Which program this process is. The shared operations differ in a few points between
// the two (the service shows no boxes, reads and writes fewer settings, ...).
enum class ProgramBuild { Desktop, Service };
extern ProgramBuild CurrentProgramBuild;

// Every setting's default, written here once: the start values of the settings, what the
// settings reader takes for a key the file lacks, what a clamp puts back in place of a
// value out of range, and what a reset restores.
struct TSettingsDefaults {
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
  // The peers the TCP server answers: addresses and CIDR ranges, comma-separated; empty
  // lets every peer in. Only this computer itself until the administrator names the
  // inventory servers: the document holds every process's command line. A settings file
  // without the key gets it too (one that holds the key, empty or not, keeps its value).
  const char* AllowedServers = "127.0.0.1, ::1";
  int HouseKeepDay = 7;
  const char* LogFilePrefix = "system_";
  const char* BackupFilePrefix = "TalVane_";
  // BackupFilePath has no fixed default: the reader takes the report folder
  // (Paths.ReportDir), known only once it was checked; before that it is empty.
};
inline constexpr TSettingsDefaults SettingsDefaults{};

// Folder paths end with "/" so that a file name is appended directly. The install folder
// (AppPath) and the log folder (LogDir) are in SharedSettings, as the log writer reads
// them on any thread.
struct TPathGlobals {
  std::string IniFileName;     // AppPath + "/conf/SysInit.ini"
  std::string ReportDir;       // AppPath + "/report/"
  std::string TemplateDir;     // the report folder (desktop only)
  std::string HelpFileName;    // desktop only
  std::string ServiceExePath;  // AppPath + "/bin/TallyvaneService" (desktop only)
  void Reset() { *this = TPathGlobals{}; }
};

// Settings read by the main thread only.
struct TSettingsGlobals {
  int WindowWidth = SettingsDefaults.WindowWidth;
  int WindowHeight = SettingsDefaults.WindowHeight;
  bool ShowFunctionBar = SettingsDefaults.ShowFunctionBar;
  bool RunAsService = SettingsDefaults.RunAsService;
  bool RunAsWinService = SettingsDefaults.RunAsWinService;
  bool AutoSaveConfig = SettingsDefaults.AutoSaveConfig;
  bool ServerEnable = SettingsDefaults.ServerEnable;
  int ServerPort = SettingsDefaults.ServerPort;
  int ConnectionTimeout = SettingsDefaults.ConnectionTimeout;
  std::string AllowedServers = SettingsDefaults.AllowedServers;
  bool FirstRun = false;
  void Reset() { *this = TSettingsGlobals{}; }
};

// What the log writer reads, copied under the lock in one piece.
struct TLogSettings {
  std::string AppPath;
  std::string LogDir;
  std::string LogFilePrefix;
  bool isDebug{};
  int HouseKeepDay{};
};

// Settings and paths shared with other threads; every access takes the one lock.
class TSharedSettings {
 public:
  // The install folder, no trailing "/"; ".." when unregistered.
  std::string AppPath() const;
  // AppPath + "/log/", stored once the folder was checked.
  std::string LogDir() const;
  std::string BackupFilePath() const;
  std::string BackupFilePrefix() const;
  std::string HostIP() const;
  std::string LogFilePrefix() const;
  bool isDebug() const;
  int HouseKeepDay() const;
  void SetAppPath(std::string value);
  void SetLogDir(std::string value);
  void SetBackupFilePath(std::string value);
  void SetBackupFilePrefix(std::string value);
  void SetHostIP(std::string value);
  void SetLogFilePrefix(std::string value);
  void SetIsDebug(bool value);
  void SetHouseKeepDay(int value);
  // Both day-document values read, or written, under one lock, so they always belong
  // together: a connection never names a file from the new folder and the old prefix.
  void BackupFileLocation(std::string& path, std::string& prefix) const;
  void SetBackupFileLocation(std::string path, std::string prefix);
  TLogSettings LogSettings() const;
  // The log writer's rule: an empty prefix becomes "system_" (and stays so); the prefix
  // in force is returned.
  std::string LogFilePrefixForWrite();
  // Every value back to its default; the paths and HostIP empty.
  void Reset();
  // Grows with every change of a value (a write of the value already held is none; the
  // log folder, which follows AppPath, is none either), so a reader that keeps copies (the
  // log writer, the day-document server) knows without the lock when they are out of date.
  std::uint64_t Version() const { return version_.load(std::memory_order_acquire); }

 private:
  struct Values {
    std::string appPath;
    std::string logDir;
    std::string backupFilePath;
    std::string backupFilePrefix = SettingsDefaults.BackupFilePrefix;
    std::string hostIP;
    std::string logFilePrefix = SettingsDefaults.LogFilePrefix;
    bool isDebug = SettingsDefaults.isDebug;
    int houseKeepDay = SettingsDefaults.HouseKeepDay;
  };
  mutable std::mutex lock_;
  Values values_;
  std::atomic<std::uint64_t> version_{0};
};

extern TPathGlobals Paths;
extern TSettingsGlobals Settings;
extern TSharedSettings SharedSettings;

// Back to the start state, for tests.
void ResetCoreGlobals();

}  // namespace tallyvane
