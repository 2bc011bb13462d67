// The single-instance guard: an exclusive lock on a file of the user's own, held from
// start-up until the message loop ends. The lock belongs to the open file, so it also
// keeps a second guard in the same process out, and the system drops it when the process
// ends in any way: a file left by an ended process never blocks.
//
// The guard is per user. Its file is $XDG_RUNTIME_DIR/Tallyvane.lock when that folder is
// the user's own (or a sticky folder of root's or the user's, as /tmp is); otherwise <temporary folder>/Tallyvane-<uid>.lock. A file in that place
// that is not a regular file of the real user, writable by nobody else (a link, a FIFO,
// another user's file) is not trusted: the guard says why in the log and takes its lock in
// a private folder of the user's (<temporary folder>/Tallyvane-<uid>-XXXXXX, mode 0700,
// found again by the next start), so such a file blocks nobody. When no trusted place can
// be had at all, the program runs without the guard, and the log says so.
//
// Beside the lock the holder listens on a local socket (the same name, ".sock"): a second
// start of the same user connects to it, which asks the first instance to show its window.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace tallyvane::desktop {

// The guard's name, the same text as the application title.
inline constexpr const char* SingleInstanceName = "Tallyvane";

// The places for the lock, in order: the runtime folder's (when set), then the temporary
// folder's per-user name.
std::vector<std::string> SingleInstanceLockPaths();
// The first of them.
std::string SingleInstanceLockPath();
// The local socket that belongs to a lock file: the same name ending in ".sock".
std::string ShowRequestSocketPath(const std::string& lockPath);

class TSingleInstanceGuard {
 public:
  TSingleInstanceGuard();
  ~TSingleInstanceGuard();
  TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
  TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

  // False when another instance of this user holds the lock (LockPath() then
  // names it). True when this guard now holds it, and also when no trusted place for a
  // lock exists (Held() is then false: the run goes on unguarded).
  bool Acquire();
  bool Acquire(const std::vector<std::string>& lockPaths);
  // Gives the lock up (closing the file) and stops listening; nothing when not held.
  void Release();
  bool Held() const { return fd_ >= 0; }
  // The lock file held, or the one another instance holds after a refused Acquire.
  const std::string& LockPath() const { return lockPath_; }

  // While the lock is held: each connection of a process of the same user to the lock's
  // socket calls `onShowRequest` on the main thread. False (logged) when the socket
  // cannot be made; the guard works without it.
  bool ListenForShowRequests(std::function<void()> onShowRequest);
  // After a refused Acquire: asks the holder to show its window. False when nobody
  // answered in its place (an older holder, or a socket of another user's).
  bool AskHolderToShow() const;

 private:
  // Opens and locks `path`: 1 held, 0 held by another, -1 not usable (logged).
  int TryLock(const std::string& path);
  void OnConnection();

  int fd_ = -1;
  std::string lockPath_;
  int listenFd_ = -1;
  std::string socketPath_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onShowRequest_;
};

// Whether a file seen by fstat may hold the lock: a regular file with one name, owned by
// `uid`, writable by nobody else. Otherwise `why` says what is wrong with it.
bool LockFileTrusted(const struct stat& status, uid_t uid, std::string& why);

}  // namespace tallyvane::desktop
