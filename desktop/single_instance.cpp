#include "desktop/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/base/daily_log.h"
#include "foundation/messages.h"

namespace tallyvane::desktop {

namespace {

constexpr const char* LockSuffix = ".lock";
constexpr const char* SocketSuffix = ".sock";
constexpr int ShowRequestBacklog = 4;

std::string TemporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error || folder.empty()) folder = "/tmp";
  return folder.string();
}

std::string UserPrefix() { return std::string(SingleInstanceName) + "-" + std::to_string(::getuid()); }

void LogGuard(const std::string& text) { WriteLog("Single-instance lock: " + text, LogLevelWarning); }

std::string SystemError(int error) { return std::strerror(error); }

// A folder where nobody else can put a file in the lock's place: the user's own, not a
// link, with no write bit for others; or a shared folder with the sticky bit (such as
// /tmp) of root's or the user's, where nobody can replace another's file.
bool FolderTrusted(const std::string& folder, std::string& why) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    why = "\"" + folder + "\": " + SystemError(errno);
    return false;
  }
  const bool sticky = (status.st_mode & S_ISVTX) != 0 && (status.st_uid == 0 || status.st_uid == ::getuid());
  if (!S_ISDIR(status.st_mode)) {
    why = "\"" + folder + "\" is not a folder";
  } else if (sticky) {
    return true;
  } else if (status.st_uid != ::getuid()) {
    why = "\"" + folder + "\" belongs to uid " + std::to_string(status.st_uid);
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "\"" + folder + "\" is writable by others";
  } else {
    return true;
  }
  return false;
}

// The user's private folder in the temporary folder: an existing one (the first by name,
// so every start finds the same), else a new one.
std::string PrivateFolder() {
  const std::string parent = TemporaryFolder();
  std::string why;
  if (!FolderTrusted(parent, why)) {
    LogGuard("no private folder in " + why + ".");
    return {};
  }
  const std::string prefix = UserPrefix() + "-";
  std::vector<std::string> found;
  if (DIR* listing = ::opendir(parent.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
    }
    ::closedir(listing);
  }
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) {
    const std::string folder = parent + "/" + name;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
        (status.st_mode & 077) == 0) {
      return folder;
    }
  }
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    LogGuard("no private folder can be made in \"" + parent + "\": " + SystemError(errno));
    return {};
  }
  return pattern;
}

}  // namespace

std::vector<std::string> SingleInstanceLockPaths() {
  std::vector<std::string> paths;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) paths.push_back((std::filesystem::path(runtime) / SingleInstanceName).string() + LockSuffix);
  paths.push_back(TemporaryFolder() + "/" + UserPrefix() + LockSuffix);
  return paths;
}

std::string SingleInstanceLockPath() { return SingleInstanceLockPaths().front(); }

std::string ShowRequestSocketPath(const std::string& lockPath) {
  const std::string suffix = LockSuffix;
  if (lockPath.size() >= suffix.size() && lockPath.compare(lockPath.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return lockPath.substr(0, lockPath.size() - suffix.size()) + SocketSuffix;
  }
  return lockPath + SocketSuffix;
}

bool LockFileTrusted(const struct stat& status, uid_t uid, std::string& why) {
  if (!S_ISREG(status.st_mode)) {
    why = "it is not a regular file";
  } else if (status.st_uid != uid) {
    why = "it belongs to uid " + std::to_string(status.st_uid);
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "it is writable by others";
  } else if (status.st_nlink != 1) {
    why = "it has more than one name";
  } else {
    return true;
  }
  return false;
}

TSingleInstanceGuard::TSingleInstanceGuard() = default;
TSingleInstanceGuard::~TSingleInstanceGuard() { Release(); }

bool TSingleInstanceGuard::Acquire() { return Acquire(SingleInstanceLockPaths()); }

int TSingleInstanceGuard::TryLock(const std::string& path) {
  std::string why;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!FolderTrusted(folder, why)) {
    LogGuard("the folder of \"" + path + "\" is not used: " + why + ".");
    return -1;
  }
  // O_NOFOLLOW: a link in the lock's place is refused, not followed; O_NONBLOCK: a FIFO
  // there does not hold the start.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    LogGuard("\"" + path + "\" is not used: " + SystemError(errno) + ".");
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !LockFileTrusted(status, ::getuid(), why)) {
    ::close(fd);
    LogGuard("\"" + path + "\" is not trusted: " + (why.empty() ? SystemError(errno) : why) + ".");
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return 0;
    LogGuard("\"" + path + "\" cannot be locked: " + SystemError(error) + ".");
    return -1;
  }
  fd_ = fd;
  return 1;
}

bool TSingleInstanceGuard::Acquire(const std::vector<std::string>& lockPaths) {
  if (Held()) return true;
  std::vector<std::string> places = lockPaths;
  bool privateTried = false;
  for (std::size_t i = 0; i <= places.size(); ++i) {
    if (i == places.size()) {
      // Every usual place was refused: the user's private folder is the last one.
      if (privateTried) break;
      privateTried = true;
      const std::string folder = PrivateFolder();
      if (folder.empty()) break;
      places.push_back(folder + "/" + SingleInstanceName + LockSuffix);
    }
    const int result = TryLock(places[i]);
    if (result < 0) continue;
    lockPath_ = places[i];
    return result > 0;
  }
  lockPath_.clear();
  LogGuard("no trusted place for the lock: this instance runs without it.");
  return true;
}

void TSingleInstanceGuard::Release() {
  notifier_.reset();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(socketPath_.c_str());
    socketPath_.clear();
  }
  onShowRequest_ = nullptr;
  if (!Held()) return;
  // Closing the file gives the lock up; the file itself stays for the next start.
  ::close(fd_);
  fd_ = -1;
}

namespace {

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

uid_t PeerUid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return static_cast<uid_t>(-1);
  return credentials.uid;
}

}  // namespace

bool TSingleInstanceGuard::ListenForShowRequests(std::function<void()> onShowRequest) {
  if (!Held() || listenFd_ >= 0) return false;
  const std::string path = ShowRequestSocketPath(lockPath_);
  sockaddr_un address{};
  if (!SocketAddress(path, address)) {
    LogGuard("\"" + path + "\" is too long for a local socket: a second start cannot show this window.");
    return false;
  }
  // The lock is ours, so a socket of ours in its place is a leftover of an ended run.
  // Anything else there is left alone, and the bind below fails.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid()) {
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, ShowRequestBacklog) != 0) {
    LogGuard("\"" + path + "\" cannot listen: " + SystemError(errno) + "; a second start cannot show this window.");
    if (fd >= 0) ::close(fd);
    return false;
  }
  listenFd_ = fd;
  socketPath_ = path;
  onShowRequest_ = std::move(onShowRequest);
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnConnection(); });
  return true;
}

void TSingleInstanceGuard::OnConnection() {
  bool show = false;
  for (;;) {
    const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) break;
    const uid_t uid = PeerUid(peer);
    ::close(peer);
    // The socket is the user's alone (mode 0600); a peer of another user is refused all
    // the same.
    if (uid == ::getuid()) {
      show = true;
    } else {
      LogGuard("a request to show the window from uid " + std::to_string(uid) + " is refused.");
    }
  }
  if (show && onShowRequest_) onShowRequest_();
}

bool TSingleInstanceGuard::AskHolderToShow() const {
  sockaddr_un address{};
  if (Held() || !SocketAddress(ShowRequestSocketPath(lockPath_), address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A listening socket takes the connection at once; a full backlog is refused, not waited on.
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const bool ours = connected && PeerUid(fd) == ::getuid();
  ::close(fd);
  return ours;
}

}  // namespace tallyvane::desktop
