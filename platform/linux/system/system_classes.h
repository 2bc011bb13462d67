// What the system collectors declare about themselves: the property names each class's
// mapping table fills, so tests can hold every table to its class schema.
#pragma once

#include <string_view>
#include <vector>

namespace tallyvane::machine {

struct SystemClassTable {
  std::string_view ClassName;
  std::vector<std::string_view> Properties;
};

std::vector<SystemClassTable> SystemClassTables();

}  // namespace tallyvane::machine
