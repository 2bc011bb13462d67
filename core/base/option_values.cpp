#include "core/base/option_values.h"

#include <cstddef>

#include "core/base/globals.h"

namespace tallyvane {

TOptionValues OptionValuesFromSettings() {
  TOptionValues values;
  values.LogFilePrefix = SharedSettings.LogFilePrefix();
  values.HouseKeepDay = SharedSettings.HouseKeepDay();
  values.RunAsService = Settings.RunAsService;
  values.RunAsWinService = Settings.RunAsWinService;
  values.AutoSaveConfig = Settings.AutoSaveConfig;
  SharedSettings.BackupFileLocation(values.BackupFilePath, values.BackupFilePrefix);
  for (int i = 0; i < CategoryCount; ++i) values.Show[static_cast<std::size_t>(i)] = Categories[i].Record.Show;
  values.ServerEnable = Settings.ServerEnable;
  values.ServerPort = Settings.ServerPort;
  values.ConnectionTimeout = Settings.ConnectionTimeout;
  return values;
}

TOptionValues DefaultOptionValues() {
  const TSettingsDefaults& defaults = SettingsDefaults;
  TOptionValues values;
  values.LogFilePrefix = defaults.LogFilePrefix;
  values.HouseKeepDay = defaults.HouseKeepDay;
  values.RunAsService = defaults.RunAsService;
  values.RunAsWinService = defaults.RunAsWinService;
  values.AutoSaveConfig = defaults.AutoSaveConfig;
  values.BackupFilePath = Paths.ReportDir;
  values.BackupFilePrefix = defaults.BackupFilePrefix;
  for (std::size_t i = 0; i < values.Show.size(); ++i) values.Show[i] = CategoryDefinitions[i].defaultShow;
  values.ServerEnable = defaults.ServerEnable;
  values.ServerPort = defaults.ServerPort;
  values.ConnectionTimeout = defaults.ConnectionTimeout;
  return values;
}

void StoreOptionValues(const TOptionValues& values) {
  SharedSettings.SetLogFilePrefix(values.LogFilePrefix);
  SharedSettings.SetHouseKeepDay(values.HouseKeepDay);
  Settings.RunAsService = values.RunAsService;
  Settings.RunAsWinService = values.RunAsWinService;
  Settings.AutoSaveConfig = values.AutoSaveConfig;
  SharedSettings.SetBackupFileLocation(values.BackupFilePath, values.BackupFilePrefix);
  for (int i = 0; i < CategoryCount; ++i) Categories[i].Record.Show = values.Show[static_cast<std::size_t>(i)];
  Settings.ServerEnable = values.ServerEnable;
  Settings.ServerPort = values.ServerPort;
  Settings.ConnectionTimeout = values.ConnectionTimeout;
}

}  // namespace tallyvane
