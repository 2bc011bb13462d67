#include "tests/service/private_namespace.h"

#include "tests/support/namespace_setup.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tallyvane::test_support {

namespace {

std::string Why(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

std::string EnterPrivateMounts() {
  static bool entered = false;
  if (entered) return std::string();
  if (::unshare(CLONE_NEWNS) != 0) {
    const int asIs = errno;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return Why("no private mount namespace (" + std::string(std::strerror(asIs)) + "), nor a user namespace",
                 errno);
    }
    if (!test_support::MapUserIntoNamespace(uid, gid)) return "cannot map the user into its namespace";
  }
  // What is mounted here stays here.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Why("mount --make-rprivate /", errno);
  entered = true;
  return std::string();
}

std::string EnterPrivateNetwork() {
  static bool entered = false;
  if (entered) return std::string();
  if (std::string failure = EnterPrivateMounts(); !failure.empty()) return failure;
  if (::unshare(CLONE_NEWNET) != 0) return Why("no private network namespace", errno);
  if (std::string failure = test_support::BringLoopbackUp(); !failure.empty()) return failure;
  entered = true;
  return std::string();
}

TSmallFileSystem::TSmallFileSystem(std::filesystem::path folder, std::size_t bytes) : folder_(std::move(folder)) {
  failure_ = EnterPrivateMounts();
  if (!failure_.empty()) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    failure_ = Why("cannot mount a tmpfs on " + folder_.string(), errno);
    return;
  }
  mounted_ = true;
}

TSmallFileSystem::~TSmallFileSystem() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::size_t TSmallFileSystem::Fill(const std::string& name) {
  const std::string path = (folder_ / name).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const std::string block(65536, 'f');
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return size < 0 ? 0 : static_cast<std::size_t>(size);
}

void TSmallFileSystem::Free(std::size_t pages, const std::string& name) {
  const std::string path = (folder_ / name).string();
  const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  // Down to whole pages first (a partly filled last page is held all the same).
  off_t keep = size / page * page - static_cast<off_t>(pages) * page;
  if (keep < 0) keep = 0;
  [[maybe_unused]] const int ignored = ::ftruncate(fd, keep);
  ::close(fd);
}

void TSmallFileSystem::RemoveFiller(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove(folder_ / name, ignored);
}

}  // namespace tallyvane::test_support
