#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tallyvane::desktop {

std::string SingleInstanceLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder;
  if (runtime && *runtime) {
    folder = runtime;
  } else {
    std::error_code error;
    folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
  }
  return (folder / (std::string(SingleInstanceName) + ".lock")).string();
}

TSingleInstanceGuard::~TSingleInstanceGuard() { Release(); }

bool TSingleInstanceGuard::Acquire(const std::string& lockPath) {
  if (Held()) return true;
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void TSingleInstanceGuard::Release() {
  if (!Held()) return;
  // Closing the file gives the lock up; the file itself stays for the next start.
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tallyvane::desktop
