/*
 * Finds the folder today's document is written to from the backup location settings, gives the
 * error that would keep this process from making a file there, and forms the start's message
 * naming that folder, its two settings, the settings file and the reason.
 */
#include "core/day_document/document_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "platform/fs/files.h"

namespace tallyvane {

std::string DayDocumentFolder() {
  std::string path;
  std::string prefix;
  SharedSettings.BackupFileLocation(path, prefix);
  return files::FolderOf(path + prefix);
}

int DayDocumentFolderError(const std::string& folder) { return NewFileError(folder); }

std::string DayDocumentFolderText(const std::string& folder, int error) {
  std::string shown = folder;
  if (shown.empty()) {
    // The working folder: named as it is, since "./" says nothing in a log.
    char* current = ::getcwd(nullptr, 0);
    // getcwd with a null buffer allocates the name, hence the free below; when it fails, "./" is
    // shown instead.
    shown = current != nullptr ? std::string(current) + "/" : std::string("./");
    std::free(current);
  }
  return "The day-document folder \"" + shown + "\" ([Tallyvane Backup File] FilenamePath and Filename in \"" +
         Paths.IniFileName + "\") cannot be written: " + std::strerror(error) + ".";
}

}  // namespace tallyvane
