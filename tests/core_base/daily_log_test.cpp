#include "core/base/daily_log.h"

#include <regex>
#include <sstream>
#include <thread>

#include "core/base/paths.h"
#include "foundation/messages.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

using testing_support::CoreTest;
using testing_support::Exists;
using testing_support::LocalTime;
using testing_support::ReadFile;
using testing_support::WriteFile;

class DailyLogTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    UseInstallFolder();
    SetClockForTesting([] { return LocalTime(2008, 3, 14, 9, 5, 7); });
  }
  std::string LogText(const std::string& name = "system_2008-03-14.log") {
    return ReadFile(Paths.AppPath + "/log/" + name);
  }
};

TEST_F(DailyLogTest, ALineHasTheTimeTheTagAndTheMessageEndedByCrLf) {
  WriteLog("x", LogLevelInfo);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [INFO] x\r\n");
  EXPECT_EQ(Paths.LogDir, Paths.AppPath + "/log/");
}

TEST_F(DailyLogTest, TagsForEveryLevel) {
  const std::vector<std::pair<int, std::string>> table{
      {1, "[DEBUG]"}, {2, "[INFO]"}, {3, "[NOTICE]"}, {4, "[WARMING]"}, {5, "[ERROR]"},
      {6, "[CRITICAL]"}, {7, "[ALERT]"}, {8, "[EMERGENCY]"}, {0, ""}, {9, ""}, {-1, ""}};
  for (const auto& [level, tag] : table) EXPECT_EQ(LogLevelTag(level), tag) << level;
}

TEST_F(DailyLogTest, DebugLinesOnlyWithIsDebugAndUntaggedLevelsGiveTwoBlanks) {
  WriteLog("hidden", LogLevelDebug);
  WriteLog("notice", 3);
  WriteLog("zero", 0);
  WriteLog("nine", 9);
  Settings.isDebug = true;
  WriteLog("shown", LogLevelDebug);
  EXPECT_EQ(LogText(),
            "2008-03-14 09:05:07 [NOTICE] notice\r\n"
            "2008-03-14 09:05:07  zero\r\n"
            "2008-03-14 09:05:07  nine\r\n"
            "2008-03-14 09:05:07 [DEBUG] shown\r\n");
}

TEST_F(DailyLogTest, LinesAreAppendedAndEachDayHasItsFile) {
  WriteFile(Paths.AppPath + "/log/system_2008-03-14.log", "earlier\r\n");
  WriteLog("one", LogLevelInfo);
  SetClockForTesting([] { return LocalTime(2008, 3, 15, 0, 0, 1); });
  WriteLog("two", LogLevelWarning);
  EXPECT_EQ(LogText(), "earlier\r\n2008-03-14 09:05:07 [INFO] one\r\n");
  EXPECT_EQ(LogText("system_2008-03-15.log"), "2008-03-15 00:00:01 [WARMING] two\r\n");
}

TEST_F(DailyLogTest, AnEmptyPrefixBecomesSystemAndStays) {
  SharedSettings.SetLogFilePrefix("");
  WriteLog("x", LogLevelError);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [ERROR] x\r\n");
  EXPECT_EQ(SharedSettings.LogFilePrefix(), "system_");
  SharedSettings.SetLogFilePrefix("custom-");
  WriteLog("y", LogLevelError);
  EXPECT_EQ(LogText("custom-2008-03-14.log"), "2008-03-14 09:05:07 [ERROR] y\r\n");
}

TEST_F(DailyLogTest, ExpiryDeletesExactlyTheLogOfHouseKeepDayDaysAgo) {
  ASSERT_TRUE(CheckLogDir());
  for (const char* day : {"2008-03-06", "2008-03-07", "2008-03-08", "2008-03-14"}) {
    WriteFile(Paths.LogDir + "system_" + day + ".log", "x");
  }
  WriteFile(Paths.LogDir + "other_2008-03-07.log", "x");
  Settings.HouseKeepDay = 7;
  DeleteExpiredLog();
  EXPECT_FALSE(Exists(Paths.LogDir + "system_2008-03-07.log"));
  for (const char* name : {"system_2008-03-06.log", "system_2008-03-08.log", "system_2008-03-14.log",
                           "other_2008-03-07.log"}) {
    EXPECT_TRUE(Exists(Paths.LogDir + name)) << name;
  }
  DeleteExpiredLog();  // already gone: nothing happens
}

TEST_F(DailyLogTest, ExpiryUsesTheWritersPrefixAndCrossesMonths) {
  ASSERT_TRUE(CheckLogDir());
  SharedSettings.SetLogFilePrefix("");
  SetClockForTesting([] { return LocalTime(2008, 3, 2, 23, 0, 0); });
  Settings.HouseKeepDay = 3;
  WriteFile(Paths.LogDir + "system_2008-02-28.log", "x");
  DeleteExpiredLog();
  EXPECT_FALSE(Exists(Paths.LogDir + "system_2008-02-28.log"));
}

TEST_F(DailyLogTest, TwoThreadsWriteWholeLines) {
  constexpr int perThread = 300;
  const std::string a(200, 'a'), b(200, 'b');
  std::thread first([&] { for (int i = 0; i < perThread; ++i) WriteLog(a, LogLevelInfo); });
  std::thread second([&] { for (int i = 0; i < perThread; ++i) WriteLog(b, LogLevelWarning); });
  first.join();
  second.join();
  std::istringstream lines(LogText());
  std::string line;
  int as = 0, bs = 0;
  while (std::getline(lines, line)) {
    if (line == "2008-03-14 09:05:07 [INFO] " + a + "\r") ++as;
    else if (line == "2008-03-14 09:05:07 [WARMING] " + b + "\r") ++bs;
    else ADD_FAILURE() << "broken line: " << line.substr(0, 60);
  }
  EXPECT_EQ(as, perThread);
  EXPECT_EQ(bs, perThread);
}

TEST_F(DailyLogTest, AMissingLogFolderShowsItsBoxAndEndsTheProgram) {
  Paths.AppPath = dir / "missing/app";
  WriteLog("lost", LogLevelInfo);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second, "ERR00205 : System log directory not found.");
  EXPECT_EQ(endRequests, 1);
  EXPECT_FALSE(Exists(dir / "missing"));
}

TEST_F(DailyLogTest, AWriteFailureShowsItsBoxWithTheDescriptionAndEndsTheProgram) {
  std::filesystem::create_directories(Paths.AppPath + "/log/system_2008-03-14.log");
  WriteLog("lost", LogLevelInfo);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second.rfind("ERR00202 : System log file is invalid. : ", 0), 0u) << boxes[0].second;
  EXPECT_EQ(endRequests, 1);
}

TEST_F(DailyLogTest, TheBoxIsShownOutsideTheLockSoItMayLog) {
  Paths.AppPath = dir / "missing/app";
  int nested = 0;
  Hooks().ShowMessageBox = [&](MessageBoxKind, const std::string&) {
    if (nested++ == 0) WriteLog("from the box", LogLevelInfo);  // would deadlock under the lock
  };
  WriteLog("lost", LogLevelInfo);
  EXPECT_EQ(nested, 2);
}

TEST_F(DailyLogTest, TheServiceShowsNoBoxButEndsAllTheSame) {
  CurrentProgramBuild = ProgramBuild::Service;
  Paths.AppPath = dir / "missing/app";
  WriteLog("lost", LogLevelInfo);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(endRequests, 1);
}

TEST_F(DailyLogTest, TheHookLetsLowerLayersLog) {
  InstallLogHook();
  LogThroughHook("from below", LogLevelError);
  EXPECT_EQ(LogText(), "2008-03-14 09:05:07 [ERROR] from below\r\n");
}

}  // namespace
}  // namespace tallyvane
