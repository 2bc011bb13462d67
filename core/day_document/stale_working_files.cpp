/*
 * Removes the working files that unfinished saves left beside the day documents, up to the time
 * given, and writes one log line for those removed and one warning with the reason for those that
 * could not be removed.
 */
#include "core/day_document/stale_working_files.h"

#include <cstring>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "foundation/messages.h"
#include "platform/fs/files.h"

namespace tallyvane {

namespace {

// 1 gives "1 working file", 3 gives "3 working files".
std::string WorkingFiles(int count) {
  return std::to_string(count) + (count == 1 ? " working file" : " working files");
}

// Set once, when this file's statics are initialised, so it is fixed before any save runs.
const std::chrono::system_clock::time_point programStart = std::chrono::system_clock::now();

}  // namespace

std::chrono::system_clock::time_point ProgramStartTime() { return programStart; }

void RemoveStaleDayDocumentFiles(std::chrono::system_clock::time_point before) {
  std::string path;
  std::string prefix;
  SharedSettings.BackupFileLocation(path, prefix);
  // The working files sit beside the documents, and the prefix may hold a folder part too.
  const std::string folder = files::FolderOf(path + prefix);
  // An empty folder is the working folder, named "./" in the log.
  const std::string shownFolder = folder.empty() ? std::string("./") : folder;
  const files::StaleFileCleanup cleanup = files::RemoveStaleWorkingFiles(folder, before);
  if (cleanup.Removed > 0) {
    WriteLog("Removed " + WorkingFiles(cleanup.Removed) + " that unfinished saves left in " + shownFolder + ".",
             LogLevelInfo);
  }
  if (cleanup.Failed > 0) {
    WriteLog("Cannot remove " + WorkingFiles(cleanup.Failed) + " that unfinished saves left in " + shownFolder + ": " +
                 std::strerror(cleanup.Error),
             LogLevelWarning);
  }
}

}  // namespace tallyvane
