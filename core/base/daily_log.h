// The daily log: one file per local day in the log folder, one line per call.
#pragma once

#include <string>

namespace tallyvane {

// Appends "yyyy-MM-dd HH:mm:ss <tag> <message>" CR LF to today's log. Any thread: it
// reads its settings (SharedSettings.LogSettings) under their lock and writes whole lines
// under its own. A failure (no log folder, a write that fails) in the desktop program shows
// an error box and asks the program to end; from another thread both are posted to the
// main thread. The service program drops the line instead and goes on: the first failure
// of a streak is written once to standard error (the journal), and the first line that
// reaches the log again is preceded by a warning that says how many lines were lost.
void WriteLog(const std::string& Message, int Level);
// "[DEBUG]" .. "[EMERGENCY]" for 1..8 ("[WARMING]" for 4), empty for any other level.
std::string LogLevelTag(int Level);
// Deletes the one log file of the day HouseKeepDay days ago, in the last checked LogDir.
void DeleteExpiredLog();
// Routes the user hooks' log line (LogThroughHook, used by layers below the core) to
// WriteLog. Call once at start, before other threads run.
void InstallLogHook();

}  // namespace tallyvane
