// The program block before any window: the folder checks with their boxes and log lines,
// and the single-instance guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/daily_log.h"
#include "desktop/program.h"
#include "desktop/single_instance.h"
#include "foundation/messages.h"
#include "tests/desktop/desktop_fixture.h"

namespace tallyvane::desktop::test_support {
namespace {

namespace fs = std::filesystem;

using StartupTest = DesktopTest;

std::string LogLine(int level, const std::string& text) { return LogLevelTag(level) + " " + text; }

// How each broken install folder is made, and what the start-up says about it.
struct FolderCase {
  const char* name;
  std::function<void(const std::string& install)> prepare;
  bool goesOn;
  MessageBoxKind kind;
  const char* text;
  int level;  // 0: not logged
};

class StartupFolderTest : public StartupTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(StartupFolderTest, FailureShowsItsBoxThenLogsIt) {
  const FolderCase& c = GetParam();
  c.prepare(Install());

  EXPECT_EQ(CheckStartFolders(), c.goesOn);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, c.kind);
  EXPECT_EQ(boxes[0].second, c.text);
  const std::string log = LogText();
  if (c.level == 0) {
    EXPECT_EQ(log, "");
  } else {
    EXPECT_NE(log.find(LogLine(c.level, c.text)), std::string::npos) << log;
    // The box came first: the line was not there yet while it was up.
    EXPECT_EQ(logAtBox[0].find(c.text), std::string::npos);
  }
}

void MakeFolders(const std::string& install, std::initializer_list<const char*> folders) {
  fs::create_directories(install);
  for (const char* folder : folders) fs::create_directories(install + "/" + folder);
}

void MakeBlockingFile(const std::string& path) { tallyvane::test_support::WriteFile(path, "not a folder"); }

INSTANTIATE_TEST_SUITE_P(
    Folders, StartupFolderTest,
    ::testing::Values(
        // The install folder itself is missing: its log folder cannot be made (one level).
        FolderCase{"LogFolder", [](const std::string&) {}, false, MessageBoxKind::Error, ErrLogFolderNotFound, 0},
        FolderCase{"ConfFolder",
                   [](const std::string& install) {
                     MakeFolders(install, {"log"});
                     MakeBlockingFile(install + "/conf");
                   },
                   false, MessageBoxKind::Error, ErrInitFolderNotFound, LogLevelError},
        FolderCase{"ReportFolder",
                   [](const std::string& install) {
                     MakeFolders(install, {"log", "conf"});
                     MakeBlockingFile(install + "/report");
                   },
                   false, MessageBoxKind::Error, ErrReportFolderNotFound, LogLevelError},
        FolderCase{"HelpFile", [](const std::string& install) { MakeFolders(install, {}); }, true,
                   MessageBoxKind::Warning, ErrHelpFileNotFound, LogLevelWarning}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, MissingLogFolderCreatesNoLogFile) {
  EXPECT_FALSE(CheckStartFolders());
  EXPECT_FALSE(fs::exists(Install()));
}

TEST_F(StartupTest, MissingFoldersThatCanBeMadeGoOnSilently) {
  tallyvane::test_support::WriteFile(Install() + "/help/Tallyvane.html", "<html></html>");

  EXPECT_TRUE(CheckStartFolders());

  EXPECT_TRUE(boxes.empty());
  for (const char* folder : {"log", "conf", "report"}) EXPECT_TRUE(fs::is_directory(Install() + "/" + folder)) << folder;
  EXPECT_EQ(LogText(), "");
}

TEST_F(StartupTest, SecondGuardIsRefusedWithTheInformationBoxAndNoLogLine) {
  MakeInstall("");
  TSingleInstanceGuard first;
  TSingleInstanceGuard second;

  ASSERT_TRUE(AcquireSingleInstance(first));
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(AcquireSingleInstance(second));
  EXPECT_FALSE(second.Held());

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Information);
  EXPECT_EQ(boxes[0].second, ErrAlreadyStarted);
  EXPECT_EQ(LogText(), "");
  EXPECT_TRUE(fs::exists(dir / "run/Tallyvane.lock"));

  // Once the first lets go, the next start gets the guard.
  first.Release();
  EXPECT_TRUE(AcquireSingleInstance(second));
}

TEST_F(StartupTest, LockFileFallsBackToTheTemporaryFolder) {
  ScopedEnv noRuntime{"XDG_RUNTIME_DIR", std::nullopt};
  // A name of this user's own: another user's lock there never blocks this one.
  EXPECT_EQ(SingleInstanceLockPath(),
            (fs::temp_directory_path() / ("Tallyvane-" + std::to_string(::getuid()) + ".lock")).string());
  ScopedEnv runtimeSet{"XDG_RUNTIME_DIR", dir / "run"};
  EXPECT_EQ(SingleInstanceLockPath(), dir / "run/Tallyvane.lock");
}

}  // namespace
}  // namespace tallyvane::desktop::test_support
