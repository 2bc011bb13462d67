// The whole program started by a user who cannot write the system's install folder, as a
// user starts the packaged program: the real Tallyvane binary, offscreen, in the bin/ of
// an install folder that root owns. The tests run as root, so the program runs as
// "nobody" (a copy of it: the build folder may be closed to others), on a tree under /tmp
// that this user can reach.
#include <pwd.h>
#include <signal.h>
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

class UserFolderProgramTest : public ::testing::Test {
 protected:
  fs::path root;
  uid_t uid = 0;
  gid_t gid = 0;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the program as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no \"nobody\" user to start the program as";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    char pattern[] = "/tmp/tv_user_program_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // The system's install folder, root's, as the packages leave it before any start.
    for (const char* folder : {"system/bin", "system/conf", "system/log", "system/report/images", "system/help"}) {
      fs::create_directories(root / folder);
    }
    std::ofstream(root / "system/report/images/styles.css") << "body { color: navy }\n";
    std::ofstream(root / "system/help/Tallyvane.html") << "<html></html>\n";
    fs::copy_file(std::string(TALLYVANE_FIXTURES) + "/snapshots/desktop.xml", root / "desktop.xml");
    fs::create_directories(root / "sysroot");

    // The user's home and runtime folders. Their settings keep the TCP server off: this
    // test listens on no port.
    fs::create_directories(root / "home/.local/share/tallyvane/conf");
    std::ofstream(root / "home/.local/share/tallyvane/conf/SysInit.ini", std::ios::binary)
        << "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n";
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    for (const char* folder : {"home", "run"}) {
      ASSERT_EQ(::lchown((root / folder).c_str(), uid, gid), 0);
      for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
      }
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }

  fs::path UserFolder() const { return root / "home/.local/share/tallyvane"; }

  std::map<std::string, std::string> Environment() const {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TALLYVANE_SYSTEMD_UNIT_DIR"}) environment.erase(name);
    environment["HOME"] = (root / "home").string();
    environment["XDG_RUNTIME_DIR"] = (root / "run").string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    // No systemd, no local-machine registry: the install folder is ".." seen from bin/.
    environment["TALLYVANE_SYSROOT"] = (root / "sysroot").string();
    environment["TALLYVANE_WMI_SNAPSHOT"] = (root / "desktop.xml").string();
    return environment;
  }
};

TEST_F(UserFolderProgramTest, StartsInAnInstallFolderOfTheUsersOwn) {
  TStartOptions options;
  options.User = std::make_pair(uid, gid);
  options.WorkingFolder = root / "system/bin";
  TServiceProcess program({}, Environment(), root / "program.err", options);

  const fs::path log = UserFolder() / "log" / ("system_" + FormatDate(Now()) + ".log");
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(log).find(MsgApplicationStarts) != std::string::npos; }, 90s))
      << ReadWholeFile(root / "program.err");
  // The log says why the user's own folder is used.
  EXPECT_NE(ReadWholeFile(log).find("This user's install folder \"" + UserFolder().string() + "\" is registered"),
            std::string::npos)
      << ReadWholeFile(log);
  EXPECT_NE(
      ReadWholeFile(root / "home/.config/marnox/registry.reg").find("\"AppPath\"=\"" + UserFolder().string() + "\""),
      std::string::npos);
  EXPECT_EQ(ReadWholeFile(UserFolder() / "report/images/styles.css"), "body { color: navy }\n");
  EXPECT_EQ(fs::read_symlink(UserFolder() / "help"), root / "system/help");

  program.Signal(SIGTERM);
  program.Wait(30s);
  // Nothing was written into the system's folders.
  for (const char* folder : {"system/conf", "system/log"}) EXPECT_TRUE(fs::is_empty(root / folder)) << folder;
  EXPECT_EQ(fs::directory_iterator(root / "system/report")->path().filename(), "images");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "system/report"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tallyvane::test_support
