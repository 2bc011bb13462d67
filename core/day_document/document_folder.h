// The folder the day documents go to, as the agent finds it at start: a folder it cannot
// write makes every save fail, and the administrator should hear of it once, before the
// first save, not only from each failed save.
#pragma once

#include <string>

namespace tallyvane {

// The folder today's document is written to: the folder part of BackupFilePath followed
// by BackupFilePrefix (the prefix may hold a folder part too), ending with "/"; "" for
// the working folder.
std::string DayDocumentFolder();

// Whether this process can make today's document in `folder` ("" the working folder): 0
// when it can, else the error that keeps it from it (NewFileError, core/base/paths.h).
int DayDocumentFolderError(const std::string& folder);

// The start's word on such a folder (each program adds what follows for it): the folder
// (the working folder by its name), the two settings that make it with the file that holds
// them, and the reason. Both programs say it once the settings are loaded, before the
// first save, so that whoever set them learns which line to mend.
std::string DayDocumentFolderText(const std::string& folder, int error);

}  // namespace tallyvane
