// Boxes while nobody is there to answer them (TUnattendedBoxes).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/messages.h"
#include "foundation/user_hooks.h"

namespace tallyvane {
namespace {

class UnattendedBoxes : public ::testing::Test {
 protected:
  std::vector<std::string> boxes;
  std::vector<std::pair<std::string, int>> lines;
  void SetUp() override {
    Hooks() = UserHooks{};
    Hooks().ShowMessageBox = [this](MessageBoxKind, const std::string& text) { boxes.push_back(text); };
    Hooks().WriteLog = [this](const std::string& text, int level) { lines.emplace_back(text, level); };
  }
  void TearDown() override { Hooks() = UserHooks{}; }
};

struct KeptCase {
  MessageBoxKind kind;
  UnattendedText unattended;
  int level;  // of the log line; 0: none
};

TEST_F(UnattendedBoxes, TheTextGoesToTheLogOnlyWhenNobodyElseLogsIt) {
  const KeptCase cases[] = {
      {MessageBoxKind::Error, UnattendedText::LogInstead, LogLevelError},
      {MessageBoxKind::Warning, UnattendedText::LogInstead, LogLevelWarning},
      {MessageBoxKind::Information, UnattendedText::LogInstead, LogLevelInfo},
      {MessageBoxKind::Error, UnattendedText::LoggedByCaller, 0},
      {MessageBoxKind::Error, UnattendedText::NotLoggable, 0},
  };
  for (const KeptCase& c : cases) {
    lines.clear();
    ::testing::internal::CaptureStderr();
    {
      const TUnattendedBoxes unattended;
      ShowMessageBox(c.kind, "the text", c.unattended);
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(errors.find(": the text\n"), std::string::npos) << errors;
    if (c.level == 0) {
      EXPECT_TRUE(lines.empty()) << static_cast<int>(c.unattended);
    } else {
      EXPECT_EQ(lines, (std::vector<std::pair<std::string, int>>{{"the text", c.level}}));
    }
  }
}

TEST_F(UnattendedBoxes, TheSwitchesNestAndBoxesComeBackWithTheLast) {
  {
    const TUnattendedBoxes outer;
    {
      const TUnattendedBoxes inner;
      EXPECT_TRUE(BoxesUnattended());
    }
    EXPECT_TRUE(BoxesUnattended());
    ::testing::internal::CaptureStderr();
    ShowMessageBox(MessageBoxKind::Warning, "still unattended");
    ::testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(BoxesUnattended());
  ShowMessageBox(MessageBoxKind::Warning, "shown");
  EXPECT_EQ(boxes, std::vector<std::string>{"shown"});
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace tallyvane
