// The agent package's maintainer scripts, run as dpkg runs them but on a root folder of
// their own (DPKG_ROOT), with the system's deb-systemd-helper: the working folders and
// their links, the unit's enablement, removal and purge. Nothing is ever started there;
// stand-ins for deb-systemd-invoke and systemctl record any call.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/core_base/test_support.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempFolder;
using testing_support::WriteFile;

const fs::path Scripts = fs::path(TALLYVANE_SOURCE) / "packaging/agent";

class MaintainerScriptsTest : public ::testing::Test {
 protected:
  TempFolder dir;
  fs::path root = dir / "root";
  std::optional<ScopedEnv> dpkgRoot, package, path;

  void SetUp() override {
    if (::access("/usr/bin/deb-systemd-helper", X_OK) != 0)
      GTEST_SKIP() << "no deb-systemd-helper (init-system-helpers)";
    // What dpkg unpacks before postinst runs.
    for (const char* folder :
         {"opt/tallyvane/bin", "opt/tallyvane/help", "opt/tallyvane/share/report/images", "lib/systemd/system"}) {
      fs::create_directories(root / folder);
    }
    fs::copy_file(fs::path(TALLYVANE_PACKAGE_FILES) / "Tallyvane.service",
                  root / "lib/systemd/system/Tallyvane.service");
    WriteFile(root / "opt/tallyvane/share/report/images/styles.css", "body {}\n");
    // Stand-ins that only record: with DPKG_ROOT set, nothing may be started or reloaded.
    for (const char* tool : {"deb-systemd-invoke", "systemctl"}) {
      WriteFile(dir / ("bin/" + std::string(tool)),
                std::string("#!/bin/sh\necho \"") + tool + " $*\" >> \"" + (dir / "calls") + "\"\n");
      fs::permissions(dir / ("bin/" + std::string(tool)), fs::perms::owner_all);
    }
    dpkgRoot.emplace("DPKG_ROOT", root.string());
    package.emplace("DPKG_MAINTSCRIPT_PACKAGE", "tallyvane-agent");
    path.emplace("PATH", dir / "bin" + ":" + std::getenv("PATH"));
  }

  // Runs packaging/agent/<script> with the arguments dpkg gives it; its exit status.
  int Run(const std::string& script, const std::string& arguments) const {
    const std::string command =
        "/bin/sh '" + (Scripts / script).string() + "' " + arguments + " 2>>'" + (dir / "errors") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // dpkg removes the package's files between prerm and postrm.
  void RemovePackageFiles() const {
    for (const char* entry :
         {"opt/tallyvane/bin", "opt/tallyvane/help", "opt/tallyvane/share", "lib/systemd/system/Tallyvane.service"}) {
      fs::remove_all(root / entry);
    }
  }
  bool Present(const std::string& relative) const {
    return fs::symlink_status(root / relative).type() != fs::file_type::not_found;
  }
  std::string Errors() const { return ReadFile(dir / "errors"); }
};

TEST_F(MaintainerScriptsTest, InstallRemoveAndPurge) {
  ASSERT_EQ(Run("postinst", "configure"), 0) << Errors();

  // The working folders live under /etc and /var; the install folder links to them.
  const struct {
    const char* link;
    const char* target;
  } links[] = {
      {"opt/tallyvane/conf", "/etc/opt/tallyvane"},
      {"opt/tallyvane/log", "/var/log/tallyvane"},
      {"opt/tallyvane/report", "/var/opt/tallyvane/report"},
      {"var/opt/tallyvane/report/images", "/opt/tallyvane/share/report/images"},
  };
  for (const auto& l : links) {
    ASSERT_TRUE(fs::is_symlink(root / l.link)) << l.link;
    EXPECT_EQ(fs::read_symlink(root / l.link), l.target) << l.link;
  }
  for (const char* folder : {"etc/opt/tallyvane", "var/log/tallyvane", "var/opt/tallyvane/report"}) {
    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  }
  // Enabled as dh_installsystemd enables: the wants link and the helper's state.
  const fs::path wants = root / "etc/systemd/system/multi-user.target.wants/Tallyvane.service";
  ASSERT_TRUE(fs::is_symlink(wants));
  EXPECT_EQ(fs::read_symlink(wants), "/lib/systemd/system/Tallyvane.service");

  // What the programs write there, then an upgrade: everything stays.
  WriteFile(root / "etc/opt/tallyvane/SysInit.ini", "[Server]\r\nPort=8099\r\n");
  WriteFile(root / "var/log/tallyvane/system_2026-12-14.log", "a line\n");
  ASSERT_EQ(Run("postinst", "configure 3.3.0"), 0) << Errors();
  EXPECT_EQ(ReadFile(root / "etc/opt/tallyvane/SysInit.ini"), "[Server]\r\nPort=8099\r\n");
  EXPECT_TRUE(fs::is_symlink(wants));

  // Removal keeps the settings, the logs and the links.
  ASSERT_EQ(Run("prerm", "remove"), 0) << Errors();
  RemovePackageFiles();
  ASSERT_EQ(Run("postrm", "remove"), 0) << Errors();
  EXPECT_EQ(ReadFile(root / "etc/opt/tallyvane/SysInit.ini"), "[Server]\r\nPort=8099\r\n");
  EXPECT_TRUE(Present("opt/tallyvane/conf"));
  EXPECT_TRUE(Present("var/log/tallyvane/system_2026-12-14.log"));

  // Purge removes everything the package made.
  ASSERT_EQ(Run("postrm", "purge"), 0) << Errors();
  for (const char* entry :
       {"opt/tallyvane", "etc/opt/tallyvane", "var/log/tallyvane", "var/opt/tallyvane",
        "etc/systemd/system/multi-user.target.wants/Tallyvane.service", "etc/systemd/system/Tallyvane.service"}) {
    EXPECT_FALSE(Present(entry)) << entry;
  }
  // Nor does the helper keep any state of the unit.
  std::error_code noState;  // the helper may have removed its folders too
  for (const auto& entry : fs::recursive_directory_iterator(root / "var/lib/systemd", noState)) {
    EXPECT_EQ(entry.path().filename().string().find("Tallyvane"), std::string::npos) << entry.path();
  }
  // Nothing was started, stopped or reloaded.
  EXPECT_FALSE(fs::exists(dir / "calls")) << ReadFile(dir / "calls");
}

TEST_F(MaintainerScriptsTest, ReinstallAfterRemovalKeepsTheAdministratorsChoice) {
  ASSERT_EQ(Run("postinst", "configure"), 0) << Errors();
  const fs::path wants = root / "etc/systemd/system/multi-user.target.wants/Tallyvane.service";
  // The administrator disables the unit (as `systemctl disable` would).
  fs::remove(wants);
  ASSERT_EQ(Run("postinst", "configure 3.3.0"), 0) << Errors();
  EXPECT_FALSE(Present("etc/systemd/system/multi-user.target.wants/Tallyvane.service"));

  ASSERT_EQ(Run("prerm", "remove"), 0) << Errors();
  ASSERT_EQ(Run("postrm", "remove"), 0) << Errors();
  ASSERT_EQ(Run("postinst", "configure 3.3.0"), 0) << Errors();
  EXPECT_FALSE(Present("etc/systemd/system/multi-user.target.wants/Tallyvane.service"));
  // The mask that removal set is gone again.
  EXPECT_FALSE(Present("etc/systemd/system/Tallyvane.service"));
}

TEST_F(MaintainerScriptsTest, FoldersOfAnEarlierLayoutMoveToTheirNewPlace) {
  // The single package of earlier versions shipped conf/, log/ and report/ as folders; what
  // the programs wrote there is still in them.
  WriteFile(root / "opt/tallyvane/conf/SysInit.ini", "old settings\n");
  WriteFile(root / "opt/tallyvane/log/.hidden", "kept too\n");
  WriteFile(root / "opt/tallyvane/report/TalVane_2026-12-13.xml", "<config/>\n");
  WriteFile(root / "opt/tallyvane/report/images/styles.css", "changed by the user\n");
  // A file that the new place already has is not overwritten.
  WriteFile(root / "var/log/tallyvane/system_2026-12-14.log", "newer\n");
  WriteFile(root / "opt/tallyvane/log/system_2026-12-14.log", "older\n");

  ASSERT_EQ(Run("postinst", "configure"), 0) << Errors();
  EXPECT_TRUE(fs::is_symlink(root / "opt/tallyvane/conf"));
  EXPECT_EQ(ReadFile(root / "etc/opt/tallyvane/SysInit.ini"), "old settings\n");
  EXPECT_EQ(ReadFile(root / "var/log/tallyvane/.hidden"), "kept too\n");
  EXPECT_EQ(ReadFile(root / "var/log/tallyvane/system_2026-12-14.log"), "newer\n");
  EXPECT_EQ(ReadFile(root / "var/opt/tallyvane/report/TalVane_2026-12-13.xml"), "<config/>\n");
  // The user's own images stay in place of the link.
  EXPECT_FALSE(fs::is_symlink(root / "var/opt/tallyvane/report/images"));
  EXPECT_EQ(ReadFile(root / "var/opt/tallyvane/report/images/styles.css"), "changed by the user\n");
}

}  // namespace
}  // namespace tallyvane
