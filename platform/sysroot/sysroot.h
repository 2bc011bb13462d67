// Reading the machine under a root folder, so the same code reads "/" or a fixture tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane::machine {

class SysRoot {
 public:
  explicit SysRoot(std::string root = "/");
  // TALLYVANE_SYSROOT when set and not empty, otherwise "/".
  static SysRoot FromEnvironment();

  const std::string& Root() const { return root_; }
  // The real path of an absolute machine path such as "/proc/meminfo".
  std::string Path(std::string_view machinePath) const;

  // Whole file; nullopt when it cannot be read (missing, no permission, vanished).
  std::optional<std::string> ReadFile(std::string_view machinePath) const;
  // First line of a file without its line end and trailing blanks (sysfs attributes).
  std::optional<std::string> ReadAttribute(std::string_view machinePath) const;
  // Entry names of a folder, sorted, without "." and ".."; empty when unreadable.
  std::vector<std::string> ListDir(std::string_view machinePath) const;
  bool Exists(std::string_view machinePath) const;
  // Target of a symbolic link; nullopt when not a link or unreadable.
  std::optional<std::string> ReadLink(std::string_view machinePath) const;

 private:
  std::string root_;
};

}  // namespace tallyvane::machine
