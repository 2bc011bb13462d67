#include "core/base/user_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/base/paths.h"
#include "platform/fs/files.h"
#include "platform/registry/registry.h"

namespace tallyvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* WorkingFolderNames[] = {"conf", "log", "report"};

// Makes `folder` (one level) unless it is a folder already; "" or the reason.
std::string MakeFolder(const fs::path& folder, mode_t mode) {
  if (::mkdir(folder.c_str(), mode) == 0) return std::string();
  const int error = errno;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::string();
  return folder.string() + ": " + std::strerror(error);
}

// The files of the system's report/images that the user's copy lacks; what is there
// already (the user may have changed the stylesheet) is kept.
std::string CopyReportImages(const fs::path& systemImages, const fs::path& userImages) {
  std::error_code error;
  if (!fs::is_directory(systemImages, error)) return std::string();  // nothing to copy
  for (const fs::directory_entry& entry : fs::directory_iterator(systemImages, error)) {
    if (!entry.is_regular_file(error)) continue;
    const fs::path target = userImages / entry.path().filename();
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found) continue;
    if (!fs::copy_file(entry.path(), target, fs::copy_options::skip_existing, error)) {
      return target.string() + ": " + error.message();
    }
  }
  return error ? systemImages.string() + ": " + error.message() : std::string();
}

// help/ of the user's folder names the system's help folder, so the user's guide is found
// and follows the installed one.
std::string LinkHelpFolder(const fs::path& systemHelp, const fs::path& userHelp) {
  std::error_code error;
  if (!fs::is_directory(systemHelp, error)) return std::string();  // no guide to point at
  if (fs::symlink_status(userHelp, error).type() != fs::file_type::not_found) return std::string();
  fs::create_directory_symlink(systemHelp, userHelp, error);
  return error ? userHelp.string() + ": " + error.message() : std::string();
}

// The settings a per-user folder starts with. Its server is off: the machine's agent
// answers on the same port, and a desktop program that took the port first, while the
// agent was stopped, would keep it from the agent and serve this user's own document in
// its place. The user may switch it on in the Options.
constexpr const char* UserSettingsText = "[Server]\nServerEnable=0\n";

// Writes the per-user settings file unless there is one (or anything else under its name,
// which is the user's). `made` tells whether this call wrote it. "" or the reason.
std::string MakeUserSettings(const fs::path& file, bool& made) {
  made = false;
  // For the user alone, like the folder it lies in; never through a link put there.
  const files::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.IsOpen()) {
    if (errno == EEXIST) return std::string();
    return file.string() + ": " + std::strerror(errno);
  }
  const std::string_view text = UserSettingsText;
  if (const int error = files::WriteAll(fd.Get(), text); error != 0) {
    ::unlink(file.c_str());
    return file.string() + ": " + std::strerror(error);
  }
  made = true;
  return std::string();
}

// Makes the per-user install folder at `folder`; "" or the reason.
std::string MakeUserInstallFolder(const fs::path& folder, const fs::path& systemFolder,
                                  const std::string& shippedImages, bool& settingsMade) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return folder.parent_path().string() + ": " + error.message();
  // Its settings, logs and inventory documents are the user's own.
  if (std::string problem = MakeFolder(folder, 0700); !problem.empty()) return problem;
  for (const char* name : WorkingFolderNames) {
    if (std::string problem = MakeFolder(folder / name, 0755); !problem.empty()) return problem;
  }
  if (std::string problem = MakeUserSettings(folder / "conf" / IniFileBaseName, settingsMade); !problem.empty()) {
    return problem;
  }
  if (std::string problem = MakeFolder(folder / "report" / "images", 0755); !problem.empty()) return problem;
  // The shipped images first: in a package the system's report/ may be closed to this
  // user, and its images are only a link to them anyway.
  std::error_code noShipped;
  const fs::path images = !shippedImages.empty() && fs::is_directory(shippedImages, noShipped)
                              ? fs::path(shippedImages)
                              : systemFolder / "report" / "images";
  if (std::string problem = CopyReportImages(images, folder / "report" / "images"); !problem.empty()) {
    return problem;
  }
  return LinkHelpFolder(systemFolder / "help", folder / "help");
}

}  // namespace

std::string ShippedReportImagesFolder() {
  std::error_code error;
  // The kernel gives the program's file with every link resolved, so ".." is the real
  // folder above bin/.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return std::string();
  return (program.parent_path().parent_path() / "share" / "report" / "images").string();
}

std::string UserInstallFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    return std::string(data) + "/" + UserInstallFolderName;
  }
  const std::string home = files::HomeFolder();
  if (home.empty()) return std::string();
  return home + "/.local/share/" + UserInstallFolderName;
}

std::string InstallFolderWriteProblem(const std::string& appPath) {
  for (const char* name : WorkingFolderNames) {
    const std::string folder = appPath + "/" + name;
    struct stat info {};
    // A missing folder is made at start, which needs the install folder to be writable.
    const std::string tested = ::stat(folder.c_str(), &info) == 0 ? folder : appPath;
    if (const std::string reason = NotWritableReason(tested); !reason.empty()) {
      return "The " + std::string(name) + " folder \"" + folder + "/\" cannot be written: " + reason + ".";
    }
  }
  return std::string();
}

TUserInstallFolder UseUserInstallFolderWhenNeeded(const std::string& appPath) {
  return UseUserInstallFolderWhenNeeded(appPath, ShippedReportImagesFolder());
}

TUserInstallFolder UseUserInstallFolderWhenNeeded(const std::string& appPath, const std::string& shippedImages) {
  TUserInstallFolder result;
  result.AppPath = appPath;
  // A failed lookup, or the user's own choice, is left as it is; but the folder this
  // program made for the user gets its settings again, server off, should they be gone.
  if (appPath.empty() || CurrentUserHasAppPath()) {
    const std::string own = UserInstallFolder();
    std::error_code error;
    if (!appPath.empty() && !own.empty() && fs::path(appPath).lexically_normal() == fs::path(own).lexically_normal() &&
        fs::is_directory(fs::path(own) / "conf", error)) {
      if (std::string problem = MakeUserSettings(fs::path(own) / "conf" / IniFileBaseName, result.SettingsMade);
          !problem.empty()) {
        result.Problem = "The settings of the install folder \"" + own + "\" cannot be made: " + problem;
      }
    }
    return result;
  }
  // The reason, the registered value and the help link name absolute folders, whatever the
  // current folder.
  std::error_code error;
  fs::path systemFolder = fs::absolute(appPath, error).lexically_normal();
  if (error) systemFolder = appPath;
  if (systemFolder.has_relative_path() && !systemFolder.has_filename()) systemFolder = systemFolder.parent_path();
  result.Reason = InstallFolderWriteProblem(systemFolder.string());
  if (result.Reason.empty()) return result;

  const std::string folder = UserInstallFolder();
  if (folder.empty()) {
    result.Problem = "The user has no home folder for an install folder of their own.";
    return result;
  }
  if (std::string problem = MakeUserInstallFolder(folder, systemFolder, shippedImages, result.SettingsMade);
      !problem.empty()) {
    result.Problem = "The install folder \"" + folder + "\" cannot be made: " + problem;
    return result;
  }
  if (std::string problem = registry::WriteCurrentUserString(AppPathRegistryKey, AppPathValueName, folder);
      !problem.empty()) {
    result.Problem = "The install folder \"" + folder + "\" cannot be registered: " + problem;
    return result;
  }
  result.AppPath = folder;
  result.Registered = true;
  return result;
}

}  // namespace tallyvane
