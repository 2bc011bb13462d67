// The single-instance lock of the real Tallyvane binary between two users who share one
// temporary folder and have no runtime folder (su -, sudo -u, ssh -X): each user's
// instance runs, and each user still gets only one. The tests run as root; the other user
// is "nobody", running a copy of the program on a tree under /tmp that it can reach.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "tests/desktop/other_user_program.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TwoUsersProgramTest : public OtherUserProgramTest {
 protected:
  TInstallFolder rootFolder;

  void SetUp() override {
    MakeTree("tv_two_users_");
    if (IsSkipped() || HasFatalFailure()) return;
    // The temporary folder both users share, as /tmp is.
    fs::create_directories(root / "tmp");
    ASSERT_EQ(::chmod((root / "tmp").c_str(), 01777), 0);
    GiveToUser("home");
    // Root's program in an install folder of its own.
    fs::create_directories(rootFolder.Install() / "help");
    std::ofstream(rootFolder.Install() / "help" / "Tallyvane.html") << "<html></html>";
    std::ofstream(rootFolder.IniFile(), std::ios::binary)
        << "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n";
  }

  fs::path UserLog() const {
    return root / "home/.local/share/tallyvane/log" / ("system_" + FormatDate(Now()) + ".log");
  }
  std::map<std::string, std::string> UserEnvironment() const {
    auto environment = UserEnvironmentBase();
    environment["TMPDIR"] = (root / "tmp").string();
    return environment;
  }
  std::map<std::string, std::string> RootEnvironment() const {
    auto environment = rootFolder.Environment();
    environment.erase("XDG_RUNTIME_DIR");
    environment["TMPDIR"] = (root / "tmp").string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["TALLYVANE_WMI_SNAPSHOT"] = std::string(TALLYVANE_FIXTURES) + "/snapshots/desktop.xml";
    return environment;
  }
  TStartOptions AsUser() const {
    TStartOptions options;
    options.User = std::make_pair(uid, gid);
    options.WorkingFolder = root / "system/bin";
    return options;
  }
  static bool Started(const fs::path& log) {
    return ReadWholeFile(log).find(MsgApplicationStarts) != std::string::npos;
  }
  static bool Refused(const fs::path& errors) {
    return ReadWholeFile(errors).find(ErrAlreadyStarted) != std::string::npos;
  }
};

TEST_F(TwoUsersProgramTest, EachUserHasAnInstanceOfTheirOwn) {
  TServiceProcess user({}, UserEnvironment(), root / "user.err", AsUser());
  ASSERT_TRUE(WaitUntil([&] { return Started(UserLog()); }, 90s)) << ReadWholeFile(root / "user.err");
  // The other user's lock: a name of its own, its alone.
  const fs::path userLock = root / "tmp" / ("Tallyvane-" + std::to_string(uid) + ".lock");
  struct stat status {};
  ASSERT_EQ(::lstat(userLock.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, uid);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // While it runs, and its lock file is there, root's start goes on.
  TServiceProcess mine({}, RootEnvironment(), root / "root.err");
  ASSERT_TRUE(WaitUntil([&] { return Started(rootFolder.TodayLog()); }, 90s)) << ReadWholeFile(root / "root.err");
  EXPECT_FALSE(Refused(root / "root.err"));
  EXPECT_TRUE(fs::exists(root / "tmp/Tallyvane-0.lock"));

  // Still one instance for each user: their second starts are refused.
  TServiceProcess userAgain({}, UserEnvironment(), root / "user-again.err", AsUser());
  TServiceProcess mineAgain({}, RootEnvironment(), root / "root-again.err");
  EXPECT_TRUE(WaitUntil([&] { return Refused(root / "user-again.err"); }, 60s)) << ReadWholeFile(root / "user-again.err");
  EXPECT_TRUE(WaitUntil([&] { return Refused(root / "root-again.err"); }, 60s)) << ReadWholeFile(root / "root-again.err");
  userAgain.Signal(SIGKILL);
  mineAgain.Signal(SIGKILL);
  userAgain.Wait(10s);
  mineAgain.Wait(10s);

  // A lock whose holder was killed blocks nobody: the next start of that user runs.
  user.Signal(SIGKILL);
  user.Wait(10s);
  ASSERT_TRUE(fs::exists(userLock));
  fs::remove(UserLog());
  TServiceProcess userNext({}, UserEnvironment(), root / "user-next.err", AsUser());
  EXPECT_TRUE(WaitUntil([&] { return Started(UserLog()); }, 90s)) << ReadWholeFile(root / "user-next.err");
  EXPECT_FALSE(Refused(root / "user-next.err"));

  userNext.Signal(SIGTERM);
  mine.Signal(SIGTERM);
  userNext.Wait(30s);
  mine.Wait(30s);
}

}  // namespace
}  // namespace tallyvane::test_support
