// The settings the Options dialog edits, as one value: the dialog shows what
// OptionValuesFromSettings gives, the user changes it, and what the user accepted goes
// back into force through the run sequence (core/base/run_sequence.h), which stores it
// (StoreOptionValues), registers or removes the service program, applies the server
// settings and saves the file. The dialog itself writes no global.
#pragma once

#include <array>
#include <string>

#include "foundation/categories.h"

namespace tallyvane {

struct TOptionValues {
  std::string LogFilePrefix;
  int HouseKeepDay = 0;
  bool RunAsService = false;
  bool RunAsWinService = false;
  bool AutoSaveConfig = false;
  std::string BackupFilePath;
  std::string BackupFilePrefix;
  // Category i's Show flag, in the order of the category table.
  std::array<bool, CategoryCount> Show{};
  bool ServerEnable = false;
  int ServerPort = 0;
  int ConnectionTimeout = 0;  // milliseconds

  bool operator==(const TOptionValues&) const = default;
};

// The values in force: the settings globals and the categories' Show flags.
TOptionValues OptionValuesFromSettings();
// Every setting's default (SettingsDefaults, the categories' own), the day documents in
// the report folder (Paths.ReportDir): what a settings file without keys gives.
TOptionValues DefaultOptionValues();
// Puts the values into the settings globals; nothing else (no file, no service unit, no
// server). Main thread.
void StoreOptionValues(const TOptionValues& values);

}  // namespace tallyvane
