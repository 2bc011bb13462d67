/*
 * Builds the shared helpers of the device tests: the path of a fixture tree under the build's
 * fixture folder, a query that installs a machine provider only around one RunWmiQuery call, and a
 * writable copy of a fixture tree in a temporary folder. A machine path is appended to the copy's
 * root, so each change lands inside the copy. Cell reads the result table, whose first row names
 * the properties.
 */
#include "tests/machine/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/linux/machine_provider.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::machine::test_support {

namespace fs = std::filesystem;

std::string FixturePath(std::string_view tree) { return std::string(TV_DEVICE_FIXTURES) + "/" + std::string(tree); }

std::string QueryResult::Cell(int instance, std::string_view property) const {
  // Row 0 is the header, so instance n is row n; instance 0, or one past the last row, fails the
  // test and gives an empty string.
  if (Table.empty() || instance < 1 || static_cast<std::size_t>(instance) >= Table.size()) {
    ADD_FAILURE() << "no instance " << instance;
    return {};
  }
  // Column 0 is not searched, so asking for the header's first cell reports no property.
  for (std::size_t j = 1; j < Table[0].size(); ++j) {
    if (Table[0][j] == property) return Table[static_cast<std::size_t>(instance)][j];
  }
  ADD_FAILURE() << "no property " << property;
  return {};
}

QueryResult QueryDevices(const SysRoot& root, const std::string& className) {
  wmi::SetWmiProvider(std::make_shared<MachineWmiProvider>(root));
  QueryResult out;
  out.Result = RunWmiQuery(".", "root\\CIMV2", "", "", className, out.Table, out.Instances);
  // Removing the provider keeps later queries from reading this fixture's root.
  wmi::SetWmiProvider(nullptr);
  return out;
}

TreeCopy::TreeCopy(std::string_view tree) {
  fs::copy(FixturePath(tree), Root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

void TreeCopy::MakeUnreadable(std::string_view machinePath) const {
  const fs::path path = Path(machinePath);
  // std::filesystem::remove drops only a file or an empty folder, and the empty folder put in its
  // place cannot be opened as a file.
  fs::remove(path);
  fs::create_directories(path);
}

void TreeCopy::Remove(std::string_view machinePath) const { fs::remove_all(Path(machinePath)); }

void TreeCopy::Write(std::string_view machinePath, std::string_view text) const {
  const fs::path path = Path(machinePath);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tallyvane::machine::test_support
