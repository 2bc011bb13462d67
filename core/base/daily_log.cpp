#include "core/base/daily_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/base/paths.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "platform/fs/files.h"

namespace tallyvane {

namespace {

// Serialises whole lines (and the folder check before them) across threads.
std::mutex logLock;

// The service's streak of failed writes, under logLock: the lines dropped since the last
// line that reached the log. A full disk or a folder that is gone must not end an
// unattended agent, and a line per failure on standard error would flood the journal
// just as the log would have been flooded.
std::uint64_t lostLines = 0;

std::string LogFileName(const std::string& folder, const std::string& prefix, const std::string& date) {
  return folder + prefix + date + ".log";
}

// Appends `line` in one write to the file, creating it when missing. "" on success,
// otherwise the failure's description.
std::string AppendLine(const std::string& path, const std::string& line) {
  files::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!file.IsOpen()) return "Cannot open " + path + ": " + std::strerror(errno);
  std::string failure;
  if (const int error = files::WriteAll(file.Get(), line); error != 0) {
    failure = "Cannot write " + path + ": " + std::strerror(error);
  }
  if (const int error = file.Close(); error != 0 && failure.empty()) {
    failure = "Cannot close " + path + ": " + std::strerror(error);
  }
  return failure;
}

// The desktop's box and request to end the program, after the lock is released: the user
// sees why the program ends. On a thread other than the main thread (a TCP connection),
// both are posted to the main thread, never run where the write failed.
void ReportLogFailure(const std::string& text) {
  ShowCoreMessageBox(MessageBoxKind::Error, text);
  RequestProgramEnd();
}

// The service's word on standard error (the journal) at the start of a streak.
void ReportDroppedLines(const std::string& text) {
  const std::string line = text + " (log lines are dropped until the log can be written again)\n";
  // Nothing more can be done when standard error itself fails.
  [[maybe_unused]] const int ignored = files::WriteAll(STDERR_FILENO, line);
}

// The line that closes a streak, written before the line that ended it.
std::string LostLinesLine(const std::string& time, std::uint64_t count) {
  return time + " " + LogLevelTag(LogLevelWarning) + " " +
         WithDescription(ErrLogFileInvalid, std::to_string(count) + (count == 1 ? " line was" : " lines were") +
                                                " lost while the log could not be written.") +
         "\r\n";
}

}  // namespace

std::string LogLevelTag(int Level) {
  switch (Level) {
    case 1: return "[DEBUG]";
    case 2: return "[INFO]";
    case 3: return "[NOTICE]";
    case 4: return "[WARMING]";
    case 5: return "[ERROR]";
    case 6: return "[CRITICAL]";
    case 7: return "[ALERT]";
    case 8: return "[EMERGENCY]";
    default: return std::string();
  }
}

void WriteLog(const std::string& Message, int Level) {
  const bool service = CurrentProgramBuild == ProgramBuild::Service;
  std::string failure;
  bool streakStarts = false;
  {
    std::lock_guard<std::mutex> guard(logLock);
    // One consistent copy: the main thread may change these while lines are written.
    const TLogSettings log = SharedSettings.LogSettings();
    const std::string folder = CheckLogDirOf(log.AppPath);
    if (folder.empty()) {
      failure = ErrLogFolderNotFound;
    } else if (Level == LogLevelDebug && !log.isDebug) {
      return;
    } else {
      const std::string prefix = log.LogFilePrefix.empty() ? SharedSettings.LogFilePrefixForWrite() : log.LogFilePrefix;
      const SystemTime now = Now();
      const std::string time = FormatDateTime(now);
      std::string lines = time + " " + LogLevelTag(Level) + " " + Message + "\r\n";
      if (lostLines > 0) lines = LostLinesLine(time, lostLines) + lines;
      const std::string description = AppendLine(LogFileName(folder, prefix, FormatDate(now)), lines);
      if (!description.empty()) failure = WithDescription(ErrLogFileInvalid, description);
    }
    if (failure.empty()) {
      lostLines = 0;
      return;
    }
    if (service) {
      streakStarts = lostLines == 0;
      ++lostLines;
    }
  }
  if (!service) {
    ReportLogFailure(failure);
  } else if (streakStarts) {
    ReportDroppedLines(failure);
  }
}

void DeleteExpiredLog() {
  std::lock_guard<std::mutex> guard(logLock);
  const TLogSettings log = SharedSettings.LogSettings();
  const std::string prefix = log.LogFilePrefix.empty() ? SettingsDefaults.LogFilePrefix : log.LogFilePrefix;
  const int days = log.HouseKeepDay > 0 ? log.HouseKeepDay : SettingsDefaults.HouseKeepDay;
  const std::string path = LogFileName(log.LogDir, prefix, FormatDateDaysBefore(Now(), days));
  ::unlink(path.c_str());
}

void InstallLogHook() {
  Hooks().WriteLog = [](const std::string& message, int level) { WriteLog(message, level); };
}

}  // namespace tallyvane
