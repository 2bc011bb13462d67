/*
 * Raises the soft descriptor limit to the hard one, and reports how many more descriptors fit
 * under the soft limit, counting the entries of /proc/self/fd.
 */
#include "core/tcp_server/descriptor_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <limits>

namespace tallyvane {

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t FreeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max() / 4;
  }
  std::size_t open = 0;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(folder)) {
      // Skips "." and ".."; the directory's own descriptor is counted among those open.
      if (entry->d_name[0] != '.') ++open;
    }
    ::closedir(folder);
  }
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  // Open may exceed soft (say 1030 against 1024), which gives 0 rather than wrapping.
  return soft > open ? soft - open : 0;
}

}  // namespace tallyvane
