#include "core/base/globals.h"

namespace tallyvane {

ProgramBuild CurrentProgramBuild = ProgramBuild::Desktop;
TPathGlobals Paths;
TSettingsGlobals Settings;
TSharedSettings SharedSettings;

std::string TSharedSettings::BackupFilePath() const {
  std::lock_guard<std::mutex> guard(lock_);
  return backupFilePath_;
}
std::string TSharedSettings::BackupFilePrefix() const {
  std::lock_guard<std::mutex> guard(lock_);
  return backupFilePrefix_;
}
std::string TSharedSettings::HostIP() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hostIP_;
}
std::string TSharedSettings::LogFilePrefix() const {
  std::lock_guard<std::mutex> guard(lock_);
  return logFilePrefix_;
}
void TSharedSettings::SetBackupFilePath(std::string value) {
  std::lock_guard<std::mutex> guard(lock_);
  backupFilePath_ = std::move(value);
}
void TSharedSettings::SetBackupFilePrefix(std::string value) {
  std::lock_guard<std::mutex> guard(lock_);
  backupFilePrefix_ = std::move(value);
}
void TSharedSettings::SetHostIP(std::string value) {
  std::lock_guard<std::mutex> guard(lock_);
  hostIP_ = std::move(value);
}
void TSharedSettings::SetLogFilePrefix(std::string value) {
  std::lock_guard<std::mutex> guard(lock_);
  logFilePrefix_ = std::move(value);
}
void TSharedSettings::BackupFileLocation(std::string& path, std::string& prefix) const {
  std::lock_guard<std::mutex> guard(lock_);
  path = backupFilePath_;
  prefix = backupFilePrefix_;
}
std::string TSharedSettings::LogFilePrefixForWrite() {
  std::lock_guard<std::mutex> guard(lock_);
  if (logFilePrefix_.empty()) logFilePrefix_ = "system_";
  return logFilePrefix_;
}
void TSharedSettings::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  backupFilePath_.clear();
  backupFilePrefix_ = "TalVane_";
  hostIP_.clear();
  logFilePrefix_ = "system_";
}

void ResetCoreGlobals() {
  Paths.Reset();
  Settings.Reset();
  SharedSettings.Reset();
}

}  // namespace tallyvane
