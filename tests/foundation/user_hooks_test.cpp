#include "foundation/user_hooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallyvane {
namespace {

TEST(UserHooks, CallsReachTheHooksThatAreSet) {
  std::vector<std::string> seen;
  MessageBoxKind kind = MessageBoxKind::Information;
  int ends = 0, level = 0;
  Hooks().ShowMessageBox = [&](MessageBoxKind k, const std::string& t) { kind = k; seen.push_back("box:" + t); };
  Hooks().RequestProgramEnd = [&] { ++ends; };
  Hooks().ShowStatusText = [&](const std::string& t) { seen.push_back("status:" + t); };
  Hooks().WriteLog = [&](const std::string& t, int l) { level = l; seen.push_back("log:" + t); };
  ShowMessageBox(MessageBoxKind::Warning, "w");
  ShowStatusText("s");
  LogThroughHook("l", 4);
  RequestProgramEnd();
  Hooks() = UserHooks{};
  EXPECT_EQ(seen, (std::vector<std::string>{"box:w", "status:s", "log:l"}));
  EXPECT_EQ(kind, MessageBoxKind::Warning);
  EXPECT_EQ(level, 4);
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace tallyvane
