// A stop nobody watches (a stop signal, the display gone) never waits on a box: what the
// box would have said goes to the log, once, and to standard error.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/notify.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::CoreTest;
using tallyvane::test_support::LocalTime;
using tallyvane::test_support::ReadFile;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class UnattendedBoxesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    UseInstallFolder();
    InstallLogHook();
    SetClockForTesting([] { return LocalTime(2008, 3, 14, 9, 5, 7); });
  }
  std::string LogText() const { return ReadFile(SharedSettings.AppPath() + "/log/system_2008-03-14.log"); }
};

struct UnattendedCase {
  const char* name;
  std::function<void()> report;
  std::string line;  // the log line's tag and text, as the log holds it
  std::string text;  // what must be in the log once and on standard error
};

void PrintTo(const UnattendedCase& c, std::ostream* out) { *out << c.name; }

class UnattendedFailureTest : public UnattendedBoxesTest, public ::testing::WithParamInterface<UnattendedCase> {};

TEST_P(UnattendedFailureTest, IsLoggedOnceInsteadOfShown) {
  const UnattendedCase& c = GetParam();
  ::testing::internal::CaptureStderr();
  {
    const TUnattendedBoxes unattended;
    c.report();
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes.empty());
  const std::string log = LogText();
  EXPECT_NE(log.find("2008-03-14 09:05:07 " + c.line + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, c.text), 1u) << log;
  EXPECT_NE(errors.find(c.text), std::string::npos) << errors;

  // With the switch gone, the same failure shows its box again.
  c.report();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].second.find(c.text), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UnattendedFailureTest,
    ::testing::Values(
        // The box would add the reason to the numbered text: the log line keeps it.
        UnattendedCase{"NumberedTextWithReason",
                       [] { ReportFailure(MessageBoxKind::Warning, ErrInitFileNotFound, "Permission denied", 4); },
                       "[WARMING] ERR00203 : System init file not found. : Permission denied",
                       "ERR00203 : System init file not found."},
        UnattendedCase{"TextAndLevel",
                       [] { ReportFailure(MessageBoxKind::Error, "ERR01501 : TCP Server start error. : bind", 5); },
                       "[ERROR] ERR01501 : TCP Server start error. : bind", "ERR01501 : TCP Server start error."},
        // A box that had no line of its own gets one, at the level of its kind.
        UnattendedCase{"CoreBoxAlone", [] { ShowCoreMessageBox(MessageBoxKind::Warning, ErrHelpFileNotFound); },
                       std::string("[WARMING] ") + ErrHelpFileNotFound, ErrHelpFileNotFound},
        UnattendedCase{"ProgramBoxAlone",
                       [] { ShowMessageBox(MessageBoxKind::Error, WithDescription(ErrResultsNotFreed, "bad_alloc")); },
                       std::string("[ERROR] ") + ErrResultsNotFreed + " : bad_alloc", ErrResultsNotFreed}),
    [](const ::testing::TestParamInfo<UnattendedCase>& info) { return std::string(info.param.name); });

// The log itself failing says so on standard error alone: no box, and no log line about
// the log (which would fail again, and again).
TEST_F(UnattendedBoxesTest, ALogThatCannotBeWrittenGoesToStandardErrorAlone) {
  SharedSettings.SetAppPath(dir / "missing/app");
  ::testing::internal::CaptureStderr();
  {
    const TUnattendedBoxes unattended;
    WriteLog("Stop signal 15 received.", LogLevelInfo);
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Occurrences(errors, ErrLogFolderNotFound), 1u) << errors;
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A connection thread's failure, reported while a user was there, reaches the main thread
// only once the stop nobody watches has begun: its box is not shown then, and the text it
// logged already is not logged again. A box that had no line gets its line then.
TEST_F(UnattendedBoxesTest, ABoxPostedBeforeTheStopIsNotShownDuringIt) {
  std::mutex lock;
  std::vector<std::function<void()>> posted;
  Hooks().PostToMainThread = [&](std::function<void()> call) {
    std::lock_guard<std::mutex> guard(lock);
    posted.push_back(std::move(call));
  };
  std::thread connection([] {
    ReportFailure(MessageBoxKind::Error, ErrTcpServerStop, "close", LogLevelError);
    ShowCoreMessageBox(MessageBoxKind::Warning, ErrHelpFileNotFound);
  });
  connection.join();
  ASSERT_EQ(posted.size(), 2u);
  const std::string before = LogText();
  EXPECT_EQ(Occurrences(before, ErrTcpServerStop), 1u) << before;

  ::testing::internal::CaptureStderr();
  {
    const TUnattendedBoxes unattended;
    for (auto& call : posted) call();
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes.empty());
  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, ErrTcpServerStop), 1u) << log;
  EXPECT_EQ(Occurrences(log, std::string("[WARMING] ") + ErrHelpFileNotFound), 1u) << log;
  EXPECT_NE(errors.find(WithDescription(ErrTcpServerStop, "close")), std::string::npos) << errors;
}

// During the stop the main thread may run no loop any more: a connection thread's failures
// are kept where they happen, nothing is posted.
TEST_F(UnattendedBoxesTest, AFailureOnAnotherThreadDuringTheStopIsKeptThere) {
  int posts = 0;
  Hooks().PostToMainThread = [&](std::function<void()>) { ++posts; };
  ::testing::internal::CaptureStderr();
  {
    const TUnattendedBoxes unattended;
    std::thread connection([this] {
      ReportFailure(MessageBoxKind::Error, ErrTcpServerStop, "close", LogLevelError);
      ShowCoreMessageBox(MessageBoxKind::Warning, ErrHelpFileNotFound);
      SharedSettings.SetAppPath(dir / "missing/app");
      WriteLog("lost", LogLevelInfo);
    });
    connection.join();
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(posts, 1);  // the end request alone, as ever
  UseInstallFolder();
  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, std::string("[ERROR] ") + WithDescription(ErrTcpServerStop, "close") + "\r\n"), 1u) << log;
  EXPECT_EQ(Occurrences(log, std::string("[WARMING] ") + ErrHelpFileNotFound + "\r\n"), 1u) << log;
  for (const char* text : {ErrTcpServerStop, ErrHelpFileNotFound, ErrLogFolderNotFound}) {
    EXPECT_EQ(Occurrences(errors, text), 1u) << text << "\n" << errors;
  }
}

}  // namespace
}  // namespace tallyvane
