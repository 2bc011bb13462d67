/*
 * Maps machine paths onto a root folder and reads whole files, first lines, folder listings and
 * link targets under it, so "/" and a fixture tree are read through the same calls. The
 * constructor normalizes the root once, and every reader builds its path through Path, so all of
 * them see that same normalized root.
 */
#include "platform/sysroot/sysroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/fs/files.h"

namespace tallyvane::machine {

SysRoot::SysRoot(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  // A root given as "" ends up as "/", the live machine.
  if (root_.empty()) root_.assign(1, '/');  // assign, not operator=: GCC 12 -Wrestrict false positive in Release
}

SysRoot SysRoot::FromEnvironment() {
  const char* value = std::getenv("TALLYVANE_SYSROOT");
  return SysRoot(value && *value ? value : "/");
}

std::string SysRoot::Path(std::string_view machinePath) const {
  // Under the live root the machine path is used unchanged; otherwise root "/tmp/fx" with
  // "/proc/meminfo" gives "/tmp/fx/proc/meminfo", and a path without a leading slash such as
  // "proc" gives "/tmp/fx/proc".
  if (root_ == "/") return std::string(machinePath);
  std::string out = root_;
  if (machinePath.empty() || machinePath.front() != '/') out += '/';
  out += machinePath;
  return out;
}

std::optional<std::string> SysRoot::ReadFile(std::string_view machinePath) const {
  const std::string path = Path(machinePath);
  const files::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return std::nullopt;
  std::string data;
  if (files::ReadAll(file.Get(), data) != 0) return std::nullopt;
  return data;
}

std::optional<std::string> SysRoot::ReadAttribute(std::string_view machinePath) const {
  auto data = ReadFile(machinePath);
  if (!data) return std::nullopt;
  const auto end = data->find('\n');
  // Only the first line counts. Trailing space, tab, carriage return and NUL are then stripped,
  // but leading blanks are kept.
  if (end != std::string::npos) data->resize(end);
  while (!data->empty() && (data->back() == ' ' || data->back() == '\r' || data->back() == '\t' ||
                            data->back() == '\0')) {
    data->pop_back();
  }
  return data;
}

std::vector<std::string> SysRoot::ListDir(std::string_view machinePath) const {
  std::vector<std::string> names;
  const std::string path = Path(machinePath);
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // Sorted so that callers see the same order whatever order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

bool SysRoot::Exists(std::string_view machinePath) const {
  struct stat info{};
  return ::stat(Path(machinePath).c_str(), &info) == 0;
}

std::optional<std::string> SysRoot::ReadLink(std::string_view machinePath) const {
  const std::string path = Path(machinePath);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return std::nullopt;
  // readlink writes no terminating NUL and returns the byte count, so the buffer is cut to that
  // count.
  target.resize(static_cast<std::size_t>(n));
  return target;
}

}  // namespace tallyvane::machine
