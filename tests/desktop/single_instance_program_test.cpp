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
#include "tests/service/service_process.h"

extern char** environ;

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TwoUsersProgramTest : public ::testing::Test {
 protected:
  fs::path root;
  uid_t uid = 0;
  gid_t gid = 0;
  TInstallFolder rootFolder;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the program as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no \"nobody\" user to start the program as";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    char pattern[] = "/tmp/tv_two_users_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    // The temporary folder both users share, as /tmp is.
    fs::create_directories(root / "tmp");
    ASSERT_EQ(::chmod((root / "tmp").c_str(), 01777), 0);
    // The other user's program: the system's install folder, root's, and the user's home
    // with settings that keep the TCP server off.
    for (const char* folder : {"system/bin", "system/conf", "system/log", "system/report/images", "system/help"}) {
      fs::create_directories(root / folder);
    }
    std::ofstream(root / "system/help/Tallyvane.html") << "<html></html>\n";
    fs::copy_file(std::string(TALLYVANE_FIXTURES) + "/snapshots/desktop.xml", root / "desktop.xml");
    fs::create_directories(root / "sysroot");
    fs::create_directories(root / "home/.local/share/tallyvane/conf");
    std::ofstream(root / "home/.local/share/tallyvane/conf/SysInit.ini", std::ios::binary)
        << "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n";
    ASSERT_EQ(::lchown((root / "home").c_str(), uid, gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root / "home")) {
      ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
    }
    // Root's program in an install folder of its own.
    fs::create_directories(rootFolder.Install() / "help");
    std::ofstream(rootFolder.Install() / "help" / "Tallyvane.html") << "<html></html>";
    std::ofstream(rootFolder.IniFile(), std::ios::binary)
        << "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }

  fs::path UserLog() const {
    return root / "home/.local/share/tallyvane/log" / ("system_" + FormatDate(Now()) + ".log");
  }
  std::map<std::string, std::string> UserEnvironment() const {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TALLYVANE_SYSTEMD_UNIT_DIR"}) {
      environment.erase(name);
    }
    environment["HOME"] = (root / "home").string();
    environment["TMPDIR"] = (root / "tmp").string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["TALLYVANE_SYSROOT"] = (root / "sysroot").string();
    environment["TALLYVANE_WMI_SNAPSHOT"] = (root / "desktop.xml").string();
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
