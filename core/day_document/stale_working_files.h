// Working files that a save cut short (a crash, a kill) left in the day-document folder.
#pragma once

#include <chrono>

namespace tallyvane {

// The moment the program started, taken when it was loaded, before it could save anything.
std::chrono::system_clock::time_point ProgramStartTime();

// Removes the working files of the day-document folder (the folder of BackupFilePath and
// BackupFilePrefix) of processes that have ended, unless written between `before` and now
// (a file dated in the future, by a clock that was ahead, goes too;
// files::RemoveStaleWorkingFiles says which exactly), and logs how many went when some
// did, and those that could not be removed. Runs at start, once the settings are loaded
// and before this program's first save.
void RemoveStaleDayDocumentFiles(std::chrono::system_clock::time_point before = ProgramStartTime());

}  // namespace tallyvane
