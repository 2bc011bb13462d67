// Shared pieces of the device tests: the fixture trees, and a query through the machine
// provider that reads the result table by property name.
#pragma once

#include <string>
#include <string_view>

#include "foundation/categories.h"
#include "platform/sysroot/sysroot.h"
#include "tests/support/temp_folder.h"

namespace tallyvane::machine::test_support {

std::string FixturePath(std::string_view tree);

struct QueryResult {
  int Result = -1;
  int Instances = 0;
  T2DimStrArray Table;
  // The value text of a property of instance n (1-based); fails the test when absent.
  std::string Cell(int instance, std::string_view property) const;
};

// RunWmiQuery for a class with the machine provider reading `root`.
QueryResult QueryDevices(const SysRoot& root, const std::string& className);

// A writable copy of a fixture tree (links kept as links) in a fresh temporary folder.
class TreeCopy {
 public:
  explicit TreeCopy(std::string_view tree);
  const std::string& Root() const { return folder_.Path(); }
  std::string Path(std::string_view machinePath) const { return Root() + std::string(machinePath); }
  // Makes a file unreadable for anyone, root included: it becomes a folder.
  void MakeUnreadable(std::string_view machinePath) const;
  void Remove(std::string_view machinePath) const;
  void Write(std::string_view machinePath, std::string_view text) const;

 private:
  tallyvane::test_support::TempFolder folder_;
};

}  // namespace tallyvane::machine::test_support
