// The single-instance guard: an exclusive lock on a file in the user's runtime folder,
// held from start-up until the message loop ends. The lock belongs to the open file, so
// it also keeps a second guard in the same process out, and the system drops it when
// the process ends in any way.
#pragma once

#include <string>

namespace tallyvane::desktop {

// The guard's name, the same text as the application title.
inline constexpr const char* SingleInstanceName = "Tallyvane";

// $XDG_RUNTIME_DIR/Tallyvane.lock, or the temporary folder when that is not set.
std::string SingleInstanceLockPath();

class TSingleInstanceGuard {
 public:
  TSingleInstanceGuard() = default;
  ~TSingleInstanceGuard();
  TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
  TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

  // True when this guard now holds the lock; false when another holder has it or the
  // lock file cannot be opened.
  bool Acquire(const std::string& lockPath = SingleInstanceLockPath());
  // Gives the lock up (closing the file); nothing when not held.
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tallyvane::desktop
