// The real Tallyvane binary started by another user than the tests' root: "nobody", running
// a copy of the program from the bin/ of a system install folder that root owns, on a tree
// under /tmp that this user can reach, with a home whose settings keep the TCP server off.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

extern char** environ;

namespace tallyvane::test_support {

class OtherUserProgramTest : public ::testing::Test {
 protected:
  std::filesystem::path root;
  uid_t uid = 0;
  gid_t gid = 0;

  // Makes the tree under /tmp/<prefix>XXXXXX: system/ (bin, conf, log, report/images, help),
  // the recorded inventory, an empty machine root and the user's home with its settings.
  void MakeTree(const char* prefix) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the program as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no \"nobody\" user to start the program as";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    for (const char* folder : {"system/bin", "system/conf", "system/log", "system/report/images", "system/help"}) {
      fs::create_directories(root / folder);
    }
    std::ofstream(root / "system/help/Tallyvane.html") << "<html></html>\n";
    fs::copy_file(std::string(TALLYVANE_FIXTURES) + "/snapshots/desktop.xml", root / "desktop.xml");
    fs::create_directories(root / "sysroot");
    fs::create_directories(root / "home/.local/share/tallyvane/conf");
    std::ofstream(root / "home/.local/share/tallyvane/conf/SysInit.ini", std::ios::binary)
        << "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=0\r\n";
  }
  // Hands `folder` under the tree, and everything in it, to the user.
  void GiveToUser(const std::string& folder) {
    ASSERT_EQ(::lchown((root / folder).c_str(), uid, gid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }

  // This process's environment without the folders the tests set for themselves, with the
  // user's home, offscreen windows and the tree's machine root and recorded inventory (no
  // systemd, no local-machine registry: the install folder is ".." seen from bin/).
  std::map<std::string, std::string> UserEnvironmentBase() const {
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
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["TALLYVANE_SYSROOT"] = (root / "sysroot").string();
    environment["TALLYVANE_WMI_SNAPSHOT"] = (root / "desktop.xml").string();
    return environment;
  }
};

}  // namespace tallyvane::test_support
