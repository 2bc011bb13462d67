/*
 * Defines the process-wide globals and the accessors of SharedSettings, each of which holds its
 * one lock for the whole read or write. Readers get copies, so no caller keeps a reference into
 * the shared values once the lock is released. Every setter but SetLogDir bumps the version only
 * when a stored value really changes. Readers that cache copies compare Version() against their
 * last one to learn that they must read again. ResetCoreGlobals returns all three groups to their
 * start values.
 */
#include "core/base/globals.h"

#include <utility>

namespace tallyvane {

ProgramBuild CurrentProgramBuild = ProgramBuild::Desktop;
TPathGlobals Paths;
TSettingsGlobals Settings;
TSharedSettings SharedSettings;

namespace {

// Returns by value while the guard is held, so the copy is complete before the unlock and a string
// read never sees another thread's assignment half done.
template <typename T>
T Read(std::mutex& lock, const T& value) {
  std::lock_guard<std::mutex> guard(lock);
  return value;
}

// Storing "a" over "a" changes nothing and leaves the version as it was, so caching readers are
// not sent to reread. The bump comes after the assignment with release order, pairing with the
// acquire in Version().
template <typename T>
void Write(std::mutex& lock, std::atomic<std::uint64_t>& version, T& field, T value) {
  std::lock_guard<std::mutex> guard(lock);
  if (field == value) return;
  field = std::move(value);
  version.fetch_add(1, std::memory_order_release);
}

}  // namespace

std::string TSharedSettings::AppPath() const { return Read(lock_, values_.appPath); }
std::string TSharedSettings::LogDir() const { return Read(lock_, values_.logDir); }
std::string TSharedSettings::BackupFilePath() const { return Read(lock_, values_.backupFilePath); }
std::string TSharedSettings::BackupFilePrefix() const { return Read(lock_, values_.backupFilePrefix); }
std::string TSharedSettings::HostIP() const { return Read(lock_, values_.hostIP); }
std::string TSharedSettings::LogFilePrefix() const { return Read(lock_, values_.logFilePrefix); }
bool TSharedSettings::isDebug() const { return Read(lock_, values_.isDebug); }
int TSharedSettings::HouseKeepDay() const { return Read(lock_, values_.houseKeepDay); }

void TSharedSettings::SetAppPath(std::string value) { Write(lock_, version_, values_.appPath, std::move(value)); }
// The log folder follows AppPath (the log writer sets it when it checks the folder), so
// it changes no version of its own.
void TSharedSettings::SetLogDir(std::string value) {
  std::lock_guard<std::mutex> guard(lock_);
  values_.logDir = std::move(value);
}
void TSharedSettings::SetBackupFilePath(std::string value) { Write(lock_, version_, values_.backupFilePath, std::move(value)); }
void TSharedSettings::SetBackupFilePrefix(std::string value) {
  Write(lock_, version_, values_.backupFilePrefix, std::move(value));
}
void TSharedSettings::SetHostIP(std::string value) { Write(lock_, version_, values_.hostIP, std::move(value)); }
void TSharedSettings::SetLogFilePrefix(std::string value) { Write(lock_, version_, values_.logFilePrefix, std::move(value)); }
void TSharedSettings::SetIsDebug(bool value) { Write(lock_, version_, values_.isDebug, value); }
void TSharedSettings::SetHouseKeepDay(int value) { Write(lock_, version_, values_.houseKeepDay, value); }

void TSharedSettings::BackupFileLocation(std::string& path, std::string& prefix) const {
  std::lock_guard<std::mutex> guard(lock_);
  path = values_.backupFilePath;
  prefix = values_.backupFilePrefix;
}

void TSharedSettings::SetBackupFileLocation(std::string path, std::string prefix) {
  std::lock_guard<std::mutex> guard(lock_);
  // Compared as a pair: a new folder with the same prefix still bumps the version once, and only a
  // full match bumps nothing.
  if (values_.backupFilePath == path && values_.backupFilePrefix == prefix) return;
  values_.backupFilePath = std::move(path);
  values_.backupFilePrefix = std::move(prefix);
  version_.fetch_add(1, std::memory_order_release);
}

TLogSettings TSharedSettings::LogSettings() const {
  std::lock_guard<std::mutex> guard(lock_);
  return TLogSettings{values_.appPath, values_.logDir, values_.logFilePrefix, values_.isDebug,
                      values_.houseKeepDay};
}

std::string TSharedSettings::LogFilePrefixForWrite() {
  std::lock_guard<std::mutex> guard(lock_);
  // Filling in the default is itself a change: the version grows, so the log writer's
  // FollowSettings takes the settings again before its next line and holds the filled-in prefix
  // from then on.
  if (values_.logFilePrefix.empty()) {
    values_.logFilePrefix = SettingsDefaults.LogFilePrefix;
    version_.fetch_add(1, std::memory_order_release);
  }
  return values_.logFilePrefix;
}

void TSharedSettings::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  // Bumps the version even when every value already held its default, so any cached copy counts as
  // stale after a reset.
  values_ = Values{};
  version_.fetch_add(1, std::memory_order_release);
}

void ResetCoreGlobals() {
  Paths.Reset();
  Settings.Reset();
  SharedSettings.Reset();
}

}  // namespace tallyvane
