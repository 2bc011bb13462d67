#include "core/base/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <map>
#include <string>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/host_address.h"
#include "core/base/notify.h"
#include "core/base/paths.h"
#include "foundation/categories.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "platform/fs/files.h"
#include "platform/ini/ini_file.h"

namespace tallyvane {

namespace {

constexpr const char* SectionSystem = "System";
constexpr const char* SectionServer = "Server";
constexpr const char* SectionSystemLog = "System Log";
constexpr const char* SectionBackup = "Tallyvane Backup File";

// Whom the server answers while the settings cannot be read: this computer alone. Named
// here on its own, not taken from the default of a new file, so that no change of that
// default can ever open the port to every peer when the file is unreadable.
constexpr const char* UnreadSettingsPeers = "127.0.0.1, ::1";

// The settings file the last load could not read ("" when it read it or found none). Its
// values are unknown to this run, so the defaults in use are never written over it.
std::string unreadFile;

bool IsDesktop() { return CurrentProgramBuild == ProgramBuild::Desktop; }

bool FileExists(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

void ReportSettingsFailure(const std::string& description) {
  const std::string text = WithDescription(ErrInitFileNotFound, description);
  ReportFailure(MessageBoxKind::Warning, text, LogLevelWarning);
}

void ReadKeys(const ini::TIniFile& file) {
  const bool desktop = IsDesktop();
  const TSettingsDefaults& defaults = SettingsDefaults;
  SharedSettings.SetIsDebug(file.ReadBool(SectionSystem, "isDebug", defaults.isDebug));
  if (desktop) {
    Settings.WindowWidth = file.ReadInteger(SectionSystem, "WindowWidth", defaults.WindowWidth);
    Settings.WindowHeight = file.ReadInteger(SectionSystem, "WindowHeight", defaults.WindowHeight);
    Settings.ShowFunctionBar = file.ReadBool(SectionSystem, "ShowFunctionBar", defaults.ShowFunctionBar);
  }
  Settings.RunAsService = file.ReadBool(SectionSystem, "RunAsService", defaults.RunAsService);
  if (desktop) Settings.RunAsWinService = file.ReadBool(SectionSystem, "RunAsWinService", defaults.RunAsWinService);
  Settings.AutoSaveConfig = file.ReadBool(SectionSystem, "AutoSaveConfig", defaults.AutoSaveConfig);

  Settings.ServerEnable = file.ReadBool(SectionServer, "ServerEnable", defaults.ServerEnable);
  Settings.ServerPort = file.ReadInteger(SectionServer, "Port", defaults.ServerPort);
  Settings.ConnectionTimeout = file.ReadInteger(SectionServer, "Connection Timeout", defaults.ConnectionTimeout);
  Settings.AllowedServers = file.ReadString(SectionServer, "AllowedServers", defaults.AllowedServers);

  SharedSettings.SetLogFilePrefix(file.ReadString(SectionSystemLog, "Filename", defaults.LogFilePrefix));
  SharedSettings.SetHouseKeepDay(file.ReadInteger(SectionSystemLog, "HouseKeepDay", defaults.HouseKeepDay));

  SharedSettings.SetBackupFilePath(file.ReadString(SectionBackup, "FilenamePath", Paths.ReportDir));
  SharedSettings.SetBackupFilePrefix(file.ReadString(SectionBackup, "Filename", defaults.BackupFilePrefix));

  for (int i = 0; i < CategoryCount; ++i) {
    const CategoryDefinition& definition = CategoryDefinitions[static_cast<std::size_t>(i)];
    TCategoryRecord& record = Categories[i].Record;
    record.Caption = definition.Caption;
    record.Key = definition.Key;
    record.Show = file.ReadBool(record.Caption, "Show", definition.defaultShow);
  }
}

void ApplyClamps() {
  const TSettingsDefaults& defaults = SettingsDefaults;
  // No TCP port lies outside 1..65535: such a value would only make the server fail (and
  // the service retry it for ever), so it is read as the default like a port of 0.
  if (Settings.ServerPort <= 0 || Settings.ServerPort > 65535) Settings.ServerPort = defaults.ServerPort;
  if (Settings.ConnectionTimeout <= 0) Settings.ConnectionTimeout = defaults.ConnectionTimeout;
  if (SharedSettings.HouseKeepDay() <= 0) SharedSettings.SetHouseKeepDay(defaults.HouseKeepDay);
  if (IsDesktop()) {
    if (Settings.WindowWidth < 0) Settings.WindowWidth = defaults.WindowWidth;
    if (Settings.WindowHeight < 0) Settings.WindowHeight = defaults.WindowHeight;
  }
}

// One key of the writer's list with the text it writes.
struct TKeyValue {
  std::string Section;
  std::string Ident;
  std::string Value;
};

std::string Flag(bool value) { return value ? "1" : "0"; }

// The program's keys, in the order they are written, with the values of the globals.
std::vector<TKeyValue> ProgramKeys() {
  std::vector<TKeyValue> keys;
  const auto add = [&](const char* section, const char* ident, std::string value) {
    keys.push_back(TKeyValue{section, ident, std::move(value)});
  };
  if (IsDesktop()) {
    add(SectionSystem, "WindowWidth", std::to_string(Settings.WindowWidth));
    add(SectionSystem, "WindowHeight", std::to_string(Settings.WindowHeight));
    add(SectionSystem, "ShowFunctionBar", Flag(Settings.ShowFunctionBar));
    add(SectionSystem, "RunAsService", Flag(Settings.RunAsService));
    add(SectionSystem, "runAsWinService", Flag(Settings.RunAsWinService));
  } else {
    add(SectionSystem, "RunAsService", Flag(Settings.RunAsService));
  }
  add(SectionSystem, "AutoSaveConfig", Flag(Settings.AutoSaveConfig));

  add(SectionServer, "ServerEnable", Flag(Settings.ServerEnable));
  add(SectionServer, "Port", std::to_string(Settings.ServerPort));
  add(SectionServer, "Connection Timeout", std::to_string(Settings.ConnectionTimeout));
  add(SectionServer, "AllowedServers", Settings.AllowedServers);

  add(SectionSystemLog, "HouseKeepDay", std::to_string(SharedSettings.HouseKeepDay()));
  add(SectionSystemLog, "Filename", SharedSettings.LogFilePrefix());

  std::string path, prefix;
  SharedSettings.BackupFileLocation(path, prefix);
  add(SectionBackup, "FilenamePath", path);
  add(SectionBackup, "Filename", prefix);

  for (int i = 0; i < CategoryCount; ++i) {
    const TCategoryRecord& record = Categories[i].Record;
    // Before the first load the records have no caption; the table's is the section name.
    const std::string section =
        record.Caption.empty() ? CategoryDefinitions[static_cast<std::size_t>(i)].Caption : record.Caption;
    keys.push_back(TKeyValue{section, "Show", Flag(record.Show)});
  }
  return keys;
}

// Section and key as the file matches them: without regard to case.
std::string KeyName(const TKeyValue& key) { return ToLowerAscii(key.Section) + "\n" + ToLowerAscii(key.Ident); }

// What the file said, or the defaults stood for, when this run read it (and what the last
// save wrote since): a save writes only the keys whose value this run changed, so an
// administrator's edit of any other key, made while the program runs, stands.
std::map<std::string, std::string> loadedValues;
// The file did not exist at the load: its first save writes every key of the list.
bool writeEveryKey = false;

void RememberLoadedValues() {
  loadedValues.clear();
  for (const TKeyValue& key : ProgramKeys()) loadedValues[KeyName(key)] = key.Value;
}

// A System Log Filename whose folder cannot take the log would fail every line: the
// desktop would end at its first line, at every start, and the agent would lose all its
// lines. The log is kept instead: this run writes it with the default prefix, in the log
// folder itself, and says once which key of which file is wrong and why; the value it
// read stays remembered as loaded, so the next save of the settings writes the default in
// its place (the Options show it, and a prefix chosen there is checked before it is
// taken). Only once the log folder is known (CheckLogDir ran): before that no line can be
// written anyway.
void KeepTheLogWritable() {
  const std::string prefix = SharedSettings.LogFilePrefix();
  if (SharedSettings.LogDir().empty() || prefix.empty()) return;
  const std::string folder = LogFileFolder(prefix);
  // A prefix without a folder of its own writes into the log folder, which the start
  // checked (and made); the default would go there too.
  if (folder == SharedSettings.LogDir()) return;
  const int error = SettingFolderError(folder);
  if (error == 0) return;
  const std::string text = "The setting [" + std::string(SectionSystemLog) + "] Filename in \"" + Paths.IniFileName +
                           "\" is \"" + prefix + "\", whose folder \"" + folder + "\" " + SettingFolderProblem(error) +
                           ". The log is written with the default \"" + SettingsDefaults.LogFilePrefix +
                           "\" instead, which the next save of the settings keeps.";
  SharedSettings.SetLogFilePrefix(SettingsDefaults.LogFilePrefix);
  // The line first, into the log as it is written from now on, so that it is there also
  // when the program is ended at its box; then the box (desktop).
  WriteLog(text, LogLevelWarning);
  ShowCoreMessageBox(MessageBoxKind::Warning, text);
  // The agent's administrator looks for the log under the name the setting gave: the
  // journal says where it is.
  if (!IsDesktop()) {
    [[maybe_unused]] const int ignored = files::WriteAll(STDERR_FILENO, text + "\n");
  }
}

}  // namespace

void LoadSettings() {
  if (!FileExists(Paths.IniFileName)) Settings.FirstRun = true;
  unreadFile.clear();
  writeEveryKey = false;
  try {
    const ini::TIniFile file(Paths.IniFileName);
    writeEveryKey = !file.FileExisted();
    ReadKeys(file);
  } catch (const std::exception& e) {
    ReportSettingsFailure(e.what());
    unreadFile = Paths.IniFileName;
    // The program runs on the defaults, complete: the report folder, the prefixes and the
    // category captions that every save needs, as for a missing file. The peers are this
    // computer alone, and the log says so: whoever reads it learns why the inventory
    // server is turned away.
    ReadKeys(ini::TIniFile());
    Settings.AllowedServers = UnreadSettingsPeers;
    WriteLog(std::string("The settings could not be read, so the inventory server answers this computer only (") +
                 UnreadSettingsPeers + ").",
             LogLevelWarning);
  }
  ApplyClamps();
  RememberLoadedValues();
  KeepTheLogWritable();
  if (IsDesktop()) Paths.ServiceExePath = SharedSettings.AppPath() + ServiceExeRelativePath;
  ResolveLocalHost();
}

void SaveSettings() {
  if (!unreadFile.empty() && unreadFile == Paths.IniFileName) {
    // It may be readable by now (a passing read error, a file put right meanwhile): its
    // keys would then be replaced by the defaults this run fell back on.
    ReportSettingsFailure("Cannot replace " + unreadFile +
                          ": it could not be read at start, and the defaults in use are not written over it");
    return;
  }
  try {
    // The file as it is now, not as it was at the load: whatever an administrator changed
    // meanwhile is kept, and only this run's changes go into it.
    ini::TIniFile file(Paths.IniFileName);
    const bool everyKey = writeEveryKey && !file.FileExisted();
    const std::vector<TKeyValue> keys = ProgramKeys();
    for (const TKeyValue& key : keys) {
      const auto loaded = loadedValues.find(KeyName(key));
      if (everyKey || loaded == loadedValues.end() || loaded->second != key.Value) {
        file.WriteString(key.Section, key.Ident, key.Value);
      }
    }
    // Nothing to change is no write at all: the file keeps its bytes and its time.
    if (file.Modified()) file.UpdateFile();
    for (const TKeyValue& key : keys) loadedValues[KeyName(key)] = key.Value;
    writeEveryKey = false;
  } catch (const std::exception& e) {
    ReportSettingsFailure(e.what());
  }
}

void SetWindowSize(int Width, int Height) {
  Settings.WindowWidth = Width;
  Settings.WindowHeight = Height;
}

}  // namespace tallyvane
