#include "core/base/daily_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/base/paths.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "platform/fs/files.h"

namespace tallyvane {

namespace {

using MonotonicClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds DefaultPathCheckInterval{1000};

// Today's log file as it was opened. Writers hold it while they write, so a reopen on
// another thread never closes the descriptor under a write (nor lets the number be given
// to another file meanwhile); the last holder closes it.
struct TOpenLog {
  files::FileDescriptor File;
  std::string Path;
  dev_t Device{};
  ino_t Inode{};
  bool Readable = false;  // opened for reading too, so a torn line can be checked before it is cut
  // A write failed: the next line opens the path anew.
  std::atomic<bool> Failed{false};
};

// What the writers share. The lock is held only to check and take the open file, and to
// open another; never around a write, which the kernel appends as a whole (O_APPEND).
struct TWriterState {
  std::mutex Lock;
  std::shared_ptr<TOpenLog> Open;
  // The settings the copies below came from (SharedSettings.Version()).
  std::uint64_t SettingsVersion = ~std::uint64_t{0};
  TLogSettings Settings;
  std::string Date;  // the local date of the open file
  MonotonicClock::time_point NextPathCheck{};
  std::chrono::milliseconds PathCheckInterval = DefaultPathCheckInterval;
};

TWriterState& State() {
  static TWriterState state;
  return state;
}

// Writers write under it shared; cutting a torn line back takes it alone, so that no
// other line is appended while the file's end is checked and cut.
std::shared_mutex& WriteGate() {
  static std::shared_mutex gate;
  return gate;
}

// The service's streak of failed writes: the lines dropped since the last line that
// reached the log. A full disk or a folder that is gone must not end an unattended
// agent, and a line per failure on standard error would flood the journal just as the
// log would have been flooded.
std::atomic<std::uint64_t> lostLines{0};

std::string LogFileName(const std::string& folder, const std::string& prefix, const std::string& date) {
  return folder + prefix + date + ".log";
}

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// A new log may be read by its owner and the log folder's group (adm under the package),
// not by every user: its lines name the machine, its addresses and its peers.
constexpr mode_t LogFileMode = 0640;

// Opens today's file for appending, creating it when missing with exactly LogFileMode,
// whatever the umask (a log that exists keeps its mode). The last part of the path is
// never followed (a link there could send the lines into any file the agent may write),
// and the open does not wait (a FIFO there would hold every writer); only a regular file
// is taken. Null with `failure` set otherwise.
std::shared_ptr<TOpenLog> OpenLogFile(const std::string& path, std::string& failure) {
  constexpr int Flags = O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  auto log = std::make_shared<TOpenLog>();
  // Made here when O_EXCL succeeds, so only a file this call made gets its mode set; a
  // file that exists (or appears in between) is opened as it is.
  bool created = false;
  const auto openLog = [&](int access) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      log->File.Reset(::open(path.c_str(), access | Flags | O_CREAT | O_EXCL, LogFileMode));
      if (log->File.IsOpen()) {
        created = true;
        return;
      }
      if (errno != EEXIST) return;
      log->File.Reset(::open(path.c_str(), access | Flags));
      if (log->File.IsOpen() || errno != ENOENT) return;  // gone again: make it anew
    }
  };
  openLog(O_RDWR);
  log->Readable = log->File.IsOpen();
  if (!log->File.IsOpen() && errno == EACCES) openLog(O_WRONLY);
  if (!log->File.IsOpen()) {
    failure = Failure("Cannot open", path, errno);
    return nullptr;
  }
  // The umask can only have taken bits away: should the file system refuse the change,
  // the log is no more open than LogFileMode and is written all the same.
  if (created) ::fchmod(log->File.Get(), LogFileMode);
  struct stat info {};
  if (::fstat(log->File.Get(), &info) != 0) {
    failure = Failure("Cannot open", path, errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    failure = "Cannot open " + path + ": not a regular file";
    return nullptr;
  }
  log->Path = path;
  log->Device = info.st_dev;
  log->Inode = info.st_ino;
  return log;
}

// True when `path` still names the open file.
bool StillNamesTheFile(const TOpenLog& log) {
  struct stat info {};
  return ::lstat(log.Path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == log.Device &&
         info.st_ino == log.Inode;
}

// Under the state's lock: takes the settings anew when they changed. The open file is
// then looked at again before the next line (its folder or name may have changed).
void FollowSettings(TWriterState& state) {
  const std::uint64_t version = SharedSettings.Version();
  if (version == state.SettingsVersion) return;
  state.Settings = SharedSettings.LogSettings();
  state.SettingsVersion = version;
  state.NextPathCheck = MonotonicClock::time_point{};
}

// Under the state's lock: the open file for a line of `date`, opened anew when the date,
// the settings or the file at the path changed, after a failed write, and otherwise kept.
// Null with `failure` set when there is none.
std::shared_ptr<TOpenLog> TakeOpenLog(TWriterState& state, const std::string& date, std::string& failure) {
  const auto now = MonotonicClock::now();
  if (state.Open && !state.Open->Failed.load(std::memory_order_relaxed) && state.Date == date &&
      now < state.NextPathCheck) {
    return state.Open;
  }
  // The folder is checked (and made again when it is gone) whenever the file is looked at.
  const std::string folder = CheckLogDirOf(state.Settings.AppPath);
  if (folder.empty()) {
    state.Open.reset();
    failure = ErrLogFolderNotFound;
    return nullptr;
  }
  const std::string prefix =
      state.Settings.LogFilePrefix.empty() ? SharedSettings.LogFilePrefixForWrite() : state.Settings.LogFilePrefix;
  const std::string path = LogFileName(folder, prefix, date);
  if (!state.Open || state.Open->Failed.load(std::memory_order_relaxed) || state.Open->Path != path ||
      !StillNamesTheFile(*state.Open)) {
    state.Open = OpenLogFile(path, failure);
    if (!state.Open) failure = WithDescription(ErrLogFileInvalid, failure);
  }
  state.Date = date;
  state.NextPathCheck = now + state.PathCheckInterval;
  return state.Open;
}

// Writes `line` with one write, so that it lands whole at the end of the file whatever
// other threads append. "" on success, otherwise the failure's description. A line the
// system took only in part (a full disk) is cut off again, so that the file holds whole
// lines only and the next line does not continue the broken one.
std::string AppendLine(TOpenLog& log, const std::string& line) {
  ssize_t written = 0;
  int error = 0;
  {
    std::shared_lock<std::shared_mutex> gate(WriteGate());
    do {
      written = ::write(log.File.Get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    error = errno;
  }
  if (written == static_cast<ssize_t>(line.size())) return std::string();
  log.Failed.store(true, std::memory_order_relaxed);
  if (written <= 0) return Failure("Cannot write", log.Path, written < 0 ? error : EIO);
  // The part written sits at the end of the file unless another line followed it; only
  // then is it cut.
  std::unique_lock<std::shared_mutex> gate(WriteGate());
  const auto part = static_cast<std::size_t>(written);
  struct stat info {};
  if (log.Readable && ::fstat(log.File.Get(), &info) == 0 && static_cast<std::size_t>(info.st_size) >= part) {
    const off_t start = info.st_size - static_cast<off_t>(part);
    std::string tail(part + 1, '\0');
    const off_t from = start > 0 ? start - 1 : 0;
    const std::size_t wanted = part + (start > 0 ? 1 : 0);
    if (::pread(log.File.Get(), tail.data(), wanted, from) == static_cast<ssize_t>(wanted) &&
        (start == 0 || tail[0] == '\n') && tail.compare(start > 0 ? 1 : 0, part, line, 0, part) == 0) {
      [[maybe_unused]] const int ignored = ::ftruncate(log.File.Get(), start);
    }
  }
  // A short write tells no reason; the next one would.
  return Failure("Cannot write", log.Path, ENOSPC);
}

// The desktop's box and request to end the program, after the lock is released: the user
// sees why the program ends. On a thread other than the main thread (a TCP connection),
// both are posted to the main thread, never run where the write failed.
void ReportLogFailure(const std::string& text) {
  ShowCoreMessageBox(MessageBoxKind::Error, text, UnattendedText::NotLoggable);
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
  const std::string time = FormatDateTime(Now());
  const std::string date = time.substr(0, 10);  // "yyyy-MM-dd HH:mm:ss"
  std::string failure;
  std::shared_ptr<TOpenLog> log;
  {
    TWriterState& state = State();
    std::lock_guard<std::mutex> guard(state.Lock);
    FollowSettings(state);
    if (Level == LogLevelDebug && !state.Settings.isDebug) return;
    log = TakeOpenLog(state, date, failure);
  }
  if (log) {
    std::string lines = time + " " + LogLevelTag(Level) + " " + Message + "\r\n";
    // Whoever ends a streak says how many lines it lost, once.
    const std::uint64_t lost = lostLines.load(std::memory_order_relaxed) > 0 ? lostLines.exchange(0) : 0;
    if (lost > 0) lines = LostLinesLine(time, lost) + lines;
    failure = AppendLine(*log, lines);
    if (failure.empty()) return;
    if (lost > 0) lostLines.fetch_add(lost);  // still lost; told with the next line that gets through
    failure = WithDescription(ErrLogFileInvalid, failure);
  }
  if (!service) {
    ReportLogFailure(failure);
  } else if (lostLines.fetch_add(1) == 0) {
    ReportDroppedLines(failure);
  }
}

namespace {

// LogLevelTag without a string.
const char* FixedLevelTag(int Level) {
  static constexpr const char* Tags[] = {"[DEBUG]", "[INFO]",  "[NOTICE]", "[WARMING]",
                                         "[ERROR]", "[CRITICAL]", "[ALERT]",  "[EMERGENCY]"};
  return Level >= 1 && Level <= 8 ? Tags[Level - 1] : "";
}

}  // namespace

void WriteLogFixed(const char* Message, int Level) noexcept {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(Now());
  std::tm parts{};
  ::localtime_r(&seconds, &parts);
  char line[512];
  const int length = std::snprintf(line, sizeof line - 2, "%04d-%02d-%02d %02d:%02d:%02d %s %s", parts.tm_year + 1900,
                                   parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                                   FixedLevelTag(Level), Message);
  if (length < 0) return;
  std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 3);
  line[size++] = '\r';
  line[size++] = '\n';
  // The open file for today's date, if there is one; copying the pointer allocates nothing.
  std::shared_ptr<TOpenLog> log;
  {
    TWriterState& state = State();
    std::lock_guard<std::mutex> guard(state.Lock);
    if (state.Open && !state.Open->Failed.load(std::memory_order_relaxed) &&
        state.Date.compare(0, std::string::npos, line, 10) == 0) {
      log = state.Open;
    }
  }
  ssize_t written = -1;
  if (log) {
    std::shared_lock<std::shared_mutex> gate(WriteGate());
    do {
      written = ::write(log->File.Get(), line, size);
    } while (written < 0 && errno == EINTR);
  }
  if (written == static_cast<ssize_t>(size)) return;
  if (log) log->Failed.store(true, std::memory_order_relaxed);
  // Nothing more can be done when standard error fails too.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line, size);
}

void DeleteExpiredLog() {
  const TLogSettings log = SharedSettings.LogSettings();
  const std::string prefix = log.LogFilePrefix.empty() ? SettingsDefaults.LogFilePrefix : log.LogFilePrefix;
  const int days = log.HouseKeepDay > 0 ? log.HouseKeepDay : SettingsDefaults.HouseKeepDay;
  const std::string path = LogFileName(log.LogDir, prefix, FormatDateDaysBefore(Now(), days));
  ::unlink(path.c_str());
}

void LetGoOfMovedLog() {
  TWriterState& state = State();
  std::shared_ptr<TOpenLog> open;
  {
    std::lock_guard<std::mutex> guard(state.Lock);
    open = state.Open;
  }
  // Looked at outside the lock: the writers do not wait for a slow file system here.
  if (!open || StillNamesTheFile(*open)) return;
  std::lock_guard<std::mutex> guard(state.Lock);
  // A writer may have opened the path anew meanwhile: that file stays.
  if (state.Open == open) state.Open.reset();
}

void SetLogPathCheckInterval(std::chrono::milliseconds interval) {
  TWriterState& state = State();
  std::lock_guard<std::mutex> guard(state.Lock);
  state.PathCheckInterval = interval;
  state.NextPathCheck = MonotonicClock::time_point{};
}

void InstallLogHook() {
  Hooks().WriteLog = [](const std::string& message, int level) { WriteLog(message, level); };
}

}  // namespace tallyvane
