// The folders and the name a new report gets in each, shared by the report library's
// tests and the report window's (New Report writes under that name).
#pragma once

#include <string>
#include <vector>

namespace tallyvane::test_support {

struct TNewReportNameCase {
  std::vector<std::string> present;  // the reports whose templates the folder holds
  std::string expected;
};

inline std::vector<TNewReportNameCase> NewReportNameCases() {
  std::vector<std::string> eleven{"new report"};
  for (int i = 1; i <= 10; ++i) eleven.push_back("new report" + std::to_string(i));
  return {
      {{}, "new report"},
      {{"new report", "new report1"}, "new report2"},
      {{"new report1"}, "new report"},
      {{"new report", "new report2"}, "new report1"},
      {eleven, "new report11"},  // alphabetical order lands the pass on "new report10"
      {{"New Report"}, "new report1"},  // a case twin would share its file on a folding file system
  };
}

}  // namespace tallyvane::test_support
