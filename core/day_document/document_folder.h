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
// when it can, else the error that keeps it from it (ENOENT, ENOTDIR, EACCES, EROFS,
// ENOSPC ...). A real file is made there and let go at once (an unnamed one, which
// leaves nothing behind), since a read-only mount, an access-control list or missing
// capabilities can make a check of the mode bits say yes where a write fails; where the
// file system cannot make unnamed files, the kernel's access check answers.
int DayDocumentFolderError(const std::string& folder);

}  // namespace tallyvane
