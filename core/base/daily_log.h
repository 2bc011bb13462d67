// The daily log: one file per local day in the log folder, one line per call.
#pragma once

#include <chrono>
#include <string>

namespace tallyvane {

// Appends "yyyy-MM-dd HH:mm:ss <tag> <message>" CR LF to today's log. Any thread.
//
// Today's file stays open between lines, and each line is one write on its O_APPEND
// descriptor, so lines from several threads land whole without a lock around the write.
// It is opened anew when the date or the log settings change, after a failed write, and
// when the path no longer names the open file (looked at once a second at most, see
// SetLogPathCheckInterval). The open never follows a link in the file's place and never
// waits (a FIFO there), and only a regular file is taken: anything else there is a failed
// write. A line the system took only in part (a full disk) is cut off again, so the file
// holds whole lines only.
//
// A failure (no log folder, a write that fails) in the desktop program shows an error
// box and asks the program to end; from another thread both are posted to the main
// thread. The service program drops the line instead and goes on: the first failure of a
// streak is written once to standard error (the journal), and the first line that
// reaches the log again is preceded by a warning that says how many lines were lost.
void WriteLog(const std::string& Message, int Level);
// The same line for code that runs after an allocation failed: it allocates nothing. The
// line is formatted on the stack and appended with one write to the log file already
// open for today; it opens no file and follows no setting (both would allocate). Without
// such a file the line goes to standard error (the journal) instead. `Message` is a
// fixed text; a line longer than some 400 bytes is cut. Any thread.
void WriteLogFixed(const char* Message, int Level) noexcept;
// "[DEBUG]" .. "[EMERGENCY]" for 1..8 ("[WARMING]" for 4), empty for any other level.
std::string LogLevelTag(int Level);
// Deletes the one log file of the day HouseKeepDay days ago, in the last checked LogDir.
void DeleteExpiredLog();
// How long the writer trusts that today's path still names its open file before it looks
// again (one second unless set). A file replaced or removed by someone else is written
// again from the first line after that. 0: every line looks (tests that replace the file
// between two lines).
void SetLogPathCheckInterval(std::chrono::milliseconds interval);
// Lets go of today's open log file when its path no longer names it (removed, renamed or
// replaced by someone else), without writing a line or making a new file: a quiet program
// would otherwise keep a removed log, and its disk space, until its next line. The next
// line opens the path anew, as after any change. One lstat; any thread. Each program calls
// it every LogFollowPeriod from a timer of its main loop.
void LetGoOfMovedLog();
inline constexpr std::chrono::milliseconds LogFollowPeriod{2000};
// Routes the user hooks' log line (LogThroughHook, used by layers below the core) to
// WriteLog. Call once at start, before other threads run.
void InstallLogHook();

}  // namespace tallyvane
