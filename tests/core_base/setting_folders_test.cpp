// The folders the file-name settings name: the check that says whether one can take new
// files (also as a user other than root, whose writes no mode stops), and the start with a
// System Log Filename whose folder cannot take the log.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/daily_log.h"
#include "core/base/paths.h"
#include "core/base/settings.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using tallyvane::test_support::CoreTest;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::WriteFile;

// The user "nobody" of Debian and most systems.
constexpr uid_t Nobody = 65534;

struct TFolderCase {
  const char* name;
  std::function<std::string(const std::string& base)> arrange;  // the folder to check
  int error;
  const char* problem;  // SettingFolderProblem's text, "" for none
  bool asAnotherUser = false;
};

void PrintTo(const TFolderCase& c, std::ostream* out) { *out << c.name; }

class SettingFolderCheckTest : public CoreTest, public ::testing::WithParamInterface<TFolderCase> {};

// SettingFolderError run by "nobody" in a child process: the answer as its exit status.
int ErrorAsNobody(const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
        ::setresuid(Nobody, Nobody, Nobody) != 0) {
      ::_exit(255);
    }
    ::_exit(SettingFolderError(folder));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_P(SettingFolderCheckTest, SaysWhetherTheFolderTakesNewFiles) {
  const TFolderCase& c = GetParam();
  // Everyone may pass through the test's folder to the one checked.
  ::chmod(dir.Path().c_str(), 0755);
  const std::string folder = c.arrange(dir.Path());
  int error = 0;
  if (c.asAnotherUser && ::geteuid() == 0) {
    error = ErrorAsNobody(folder);
    ASSERT_NE(error, 255) << "cannot become nobody";
  } else {
    error = SettingFolderError(folder);
  }
  EXPECT_EQ(error, c.error) << std::strerror(error);
  if (c.error != 0) {
    EXPECT_EQ(SettingFolderProblem(error), c.problem);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingFolderCheckTest,
    ::testing::Values(
        TFolderCase{"Writable",
                    [](const std::string& base) {
                      fs::create_directories(base + "/open");
                      return base + "/open/";
                    },
                    0, ""},
        TFolderCase{"Missing", [](const std::string& base) { return base + "/missing/"; }, ENOENT, "does not exist"},
        TFolderCase{"BelowAMissingFolder", [](const std::string& base) { return base + "/missing/below/"; }, ENOENT,
                    "does not exist"},
        TFolderCase{"AFileInItsPlace",
                    [](const std::string& base) {
                      WriteFile(base + "/plain", "x");
                      return base + "/plain/";
                    },
                    ENOTDIR, "is not a folder"},
        // Closed by its mode: root would write it, so the check runs as "nobody" then.
        TFolderCase{"ClosedToThisUser",
                    [](const std::string& base) {
                      fs::create_directories(base + "/closed");
                      ::chmod((base + "/closed").c_str(), 0555);
                      return base + "/closed/";
                    },
                    EACCES, "cannot be written: Permission denied", true}),
    [](const ::testing::TestParamInfo<TFolderCase>& info) { return std::string(info.param.name); });

// --- the start -------------------------------------------------------------------------

struct TStartCase {
  const char* name;
  ProgramBuild build;
  const char* prefix;  // the System Log Filename in the file
  bool bad;            // its folder cannot take the log
};

void PrintTo(const TStartCase& c, std::ostream* out) { *out << c.name; }

class LogFilenameAtStartTest : public CoreTest, public ::testing::WithParamInterface<TStartCase> {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    UseInstallFolder();
    ASSERT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir());
    fs::create_directories(SharedSettings.LogDir() + "sub");
  }
  // LoadSettings with standard error caught in a file.
  std::string LoadSettingsCatchingStandardError() {
    const std::string caught = dir / "stderr.txt";
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    LoadSettings();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return ReadFile(caught);
  }
  std::string LogOf(const std::string& prefix) const {
    const std::string path = SharedSettings.LogDir() + prefix + FormatDate(Now()) + ".log";
    return fs::exists(path) ? ReadFile(path) : std::string();
  }
};

TEST_P(LogFilenameAtStartTest, ABadFolderIsNamedOnceAndTheLogGoesOnWithTheDefault) {
  const TStartCase& c = GetParam();
  CurrentProgramBuild = c.build;
  WriteFile(Paths.IniFileName, std::string("[System Log]\r\nFilename=") + c.prefix + "\r\nHouseKeepDay=9\r\n");
  const std::string standardError = LoadSettingsCatchingStandardError();
  const bool desktop = c.build == ProgramBuild::Desktop;
  EXPECT_EQ(endRequests, 0);
  EXPECT_EQ(SharedSettings.HouseKeepDay(), 9);  // the rest of the file is read as it is

  if (!c.bad) {
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(standardError, "");
    EXPECT_EQ(SharedSettings.LogFilePrefix(), c.prefix);
    WriteLog("a line", LogLevelInfo);
    EXPECT_THAT(LogOf(c.prefix), ::testing::HasSubstr("[INFO] a line\r\n"));
    return;
  }
  const std::string folder = SharedSettings.LogDir() + fs::path(c.prefix).parent_path().string() + "/";
  const std::string expected = "The setting [System Log] Filename in \"" + Paths.IniFileName + "\" is \"" + c.prefix +
                               "\", whose folder \"" + folder +
                               "\" does not exist. The log is written with the default \"system_\" instead, which "
                               "the next save of the settings keeps.";
  // One word: a box in the desktop, the journal in the agent; the log in both.
  if (desktop) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, MessageBoxKind::Warning);
    EXPECT_EQ(boxes[0].second, expected);
    EXPECT_EQ(standardError, "");
  } else {
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(standardError, expected + "\n");
  }
  EXPECT_EQ(SharedSettings.LogFilePrefix(), SettingsDefaults.LogFilePrefix);
  WriteLog("a line", LogLevelInfo);
  const std::string log = LogOf(SettingsDefaults.LogFilePrefix);
  EXPECT_THAT(log, ::testing::HasSubstr("[WARMING] " + expected + "\r\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("[INFO] a line\r\n"));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("ERR00202")));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(endRequests, 0);

  // The next save writes the default in the bad value's place, and the next start reads
  // it without a word.
  SaveSettings();
  EXPECT_THAT(ReadFile(Paths.IniFileName), ::testing::HasSubstr("Filename=system_\r\n"));
  boxes.clear();
  EXPECT_EQ(LoadSettingsCatchingStandardError(), "");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(SharedSettings.LogFilePrefix(), SettingsDefaults.LogFilePrefix);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, LogFilenameAtStartTest,
    ::testing::Values(TStartCase{"DesktopMissingFolder", ProgramBuild::Desktop, "nosuchdir/system_", true},
                      TStartCase{"ServiceMissingFolder", ProgramBuild::Service, "nosuchdir/system_", true},
                      TStartCase{"DesktopFolderOfTheLogFolder", ProgramBuild::Desktop, "sub/system_", false},
                      TStartCase{"ServiceFolderOfTheLogFolder", ProgramBuild::Service, "sub/system_", false}),
    [](const ::testing::TestParamInfo<TStartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallyvane
