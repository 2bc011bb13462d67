#include "core/base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "core/base/globals.h"
#include "foundation/text.h"
#include "platform/fs/files.h"
#include "platform/registry/registry.h"

namespace tallyvane {

namespace {

const char* RootKeyName(registry::RootKey root) {
  return root == registry::RootKey::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// The AppPath value of one root key; "" when the key or the value is missing. A value of
// another type counts as missing too (a number would otherwise make the working folders
// at the file-system root); `warnings` then gets a line that names it.
std::string ReadAppPath(registry::RootKey root, std::vector<std::string>* warnings) {
  registry::TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(AppPathRegistryKey)) return std::string();
  if (!reg.ValueExists(AppPathValueName)) return std::string();
  const registry::RegDataType type = reg.GetDataType(AppPathValueName);
  if (type != registry::RegDataType::String && type != registry::RegDataType::ExpandString) {
    if (warnings) {
      warnings->push_back(std::string("The registered ") + AppPathValueName + " (" + RootKeyName(root) + "\\" +
                          AppPathRegistryKey + ") is not a text; it is ignored.");
    }
    return std::string();
  }
  return reg.ReadString(AppPathValueName);
}

// The working folders hold the inventory, the logs and the settings: the owner and the
// folder's group (adm under the package) may read them, other users may not.
constexpr mode_t WorkingFolderMode = 0750;

// Gives a folder this program has just made exactly WorkingFolderMode, whatever the umask
// took away. The set-group-id bit it inherited from its parent stays (files made in it
// then keep the parent's group); the mode is only changed when it differs, since a change
// by a process without CAP_FSETID that is not in the folder's group clears that bit.
void SetNewFolderMode(const std::string& folder) {
  const files::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info{};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || info.st_uid != ::geteuid()) return;
  if ((info.st_mode & 0777) != WorkingFolderMode) ::fchmod(fd.Get(), WorkingFolderMode | (info.st_mode & S_ISGID));
}

// The folder `folder` (ending with "/"): True when it exists or was created as one level.
// A folder that exists keeps its mode; one made here gets WorkingFolderMode.
bool EnsureFolder(const std::string& folder) {
  if (IsExistingFolder(folder)) return true;
  if (::mkdir(folder.c_str(), WorkingFolderMode) != 0) return IsExistingFolder(folder);
  SetNewFolderMode(folder);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string GetAppPath(std::vector<std::string>* warnings) {
  try {
    std::string path = ReadAppPath(registry::RootKey::CurrentUser, warnings);
    if (path.empty()) path = ReadAppPath(registry::RootKey::LocalMachine, warnings);
    if (path.empty()) path = "..";
    return path;
  } catch (const std::exception&) {
    return std::string();
  }
}

bool CurrentUserHasAppPath() {
  try {
    return !ReadAppPath(registry::RootKey::CurrentUser, nullptr).empty();
  } catch (const std::exception&) {
    return false;
  }
}

int NotWritableError(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string NotWritableReason(const std::string& path) {
  const int error = NotWritableError(path);
  return error == 0 ? std::string() : std::strerror(error);
}

int NewFileError(const std::string& folder) {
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

int SettingFolderError(const std::string& folder) {
  const int error = NewFileError(folder);
  return error == ENOSPC || error == EDQUOT ? 0 : error;
}

std::string SettingFolderProblem(int error) {
  if (error == ENOENT) return "does not exist";
  if (error == ENOTDIR) return "is not a folder";
  return std::string("cannot be written: ") + std::strerror(error);
}

std::string LogFileFolder(const std::string& prefix) {
  const std::string folder = SharedSettings.LogDir() + (prefix.empty() ? SettingsDefaults.LogFilePrefix : prefix);
  return files::FolderOf(folder);
}

bool CheckConfigDir() {
  const std::string folder = SharedSettings.AppPath() + "/conf/";
  if (!EnsureFolder(folder)) return false;
  Paths.IniFileName = folder + IniFileBaseName;
  return true;
}

bool CheckLogDir() { return !CheckLogDirOf(SharedSettings.AppPath()).empty(); }

std::string CheckLogDirOf(const std::string& AppPath) {
  std::string folder = AppPath + "/log/";
  if (!EnsureFolder(folder)) return std::string();
  SharedSettings.SetLogDir(folder);
  return folder;
}

bool CheckReportDir() {
  const std::string folder = SharedSettings.AppPath() + "/report/";
  if (!EnsureFolder(folder)) return false;
  Paths.ReportDir = folder;
  return true;
}

bool CheckTemplateDir() {
  // The templates live in the report folder, also when no install folder is registered.
  const std::string folder = SharedSettings.AppPath() + "/report/";
  if (!EnsureFolder(folder)) return false;
  Paths.TemplateDir = folder;
  return true;
}

bool CheckHelpFile() {
  const std::string appPath = SharedSettings.AppPath();
  for (const std::string& candidate :
       {appPath + HelpFileRelativePath, appPath + "/../ProjectGroupV1" + HelpFileRelativePath}) {
    if (FileExists(candidate)) {
      Paths.HelpFileName = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace tallyvane
