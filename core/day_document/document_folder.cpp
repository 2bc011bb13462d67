#include "core/day_document/document_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/globals.h"
#include "platform/fs/files.h"

namespace tallyvane {

std::string DayDocumentFolder() {
  std::string path;
  std::string prefix;
  SharedSettings.BackupFileLocation(path, prefix);
  return files::FolderOf(path + prefix);
}

int DayDocumentFolderError(const std::string& folder) {
  const std::string opened = folder.empty() ? std::string(".") : folder;
  int fd = -1;
  do {
    fd = ::open(opened.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  const int error = errno;
  // A file system without unnamed files says so in one of these ways (EISDIR from
  // kernels that knew no O_TMPFILE at all); then the kernel's own access check answers.
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return error;
  if (::faccessat(AT_FDCWD, opened.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
  return errno;
}

}  // namespace tallyvane
