// The maintainer scripts of tallyvane-common (the working folders, their links and modes,
// the move of an earlier layout) and of tallyvane-agent (the unit), run as dpkg runs them
// but on a root folder of their own (DPKG_ROOT), with the system's deb-systemd-helper and
// dpkg-statoverride. Nothing is ever started there; stand-ins for deb-systemd-invoke and
// systemctl record any call.
#include <grp.h>
#include <sys/stat.h>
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
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WriteFile;

const fs::path Packaging = fs::path(TALLYVANE_SOURCE) / "packaging";
// The unit the package ships: the text `TallyvaneService /INSTALL` writes for
// /opt/tallyvane/bin/TallyvaneService.
const fs::path PackageUnit = fs::path(TALLYVANE_PACKAGE_FILES) / "Tallyvane.service";
constexpr const char* WantsLink = "etc/systemd/system/multi-user.target.wants/Tallyvane.service";
constexpr const char* InstalledUnit = "etc/systemd/system/Tallyvane.service";

struct Mode {
  unsigned bits = 0;  // permission, setuid, setgid and sticky bits
  gid_t group = 0;
  uid_t owner = 0;
};

// The entry's mode; one that matches no expectation (no bits of 07777 alone, no group,
// no owner) when it is missing.
Mode ModeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Mode{~0u, static_cast<gid_t>(-1), static_cast<uid_t>(-1)};
  return Mode{static_cast<unsigned>(info.st_mode & 07777), info.st_gid, info.st_uid};
}

// The entry's inode, to tell the same file from a copy; 0 when it is missing.
ino_t InodeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Owner and group ids that no account on a test machine has.
constexpr uid_t NoUser = 4242;
constexpr gid_t NoGroup = 4243;

class MaintainerScriptsTest : public ::testing::Test {
 protected:
  TempFolder dir;
  fs::path root = dir / "root";
  gid_t adm = 0;
  std::optional<ScopedEnv> dpkgRoot, path;

  void SetUp() override {
    if (::access("/usr/bin/deb-systemd-helper", X_OK) != 0)
      GTEST_SKIP() << "no deb-systemd-helper (init-system-helpers)";
    // tallyvane-common's postinst gives the working folders to root:adm, as dpkg runs it.
    if (::geteuid() != 0) GTEST_SKIP() << "the working folders' owner root:adm needs root";
    const struct group* admGroup = ::getgrnam("adm");
    if (admGroup == nullptr) GTEST_SKIP() << "this machine has no group adm";
    adm = admGroup->gr_gid;
    // What dpkg unpacks of both packages before their postinst run.
    for (const char* folder :
         {"opt/tallyvane/bin", "opt/tallyvane/help", "opt/tallyvane/share/report/images", "lib/systemd/system"}) {
      fs::create_directories(root / folder);
    }
    fs::copy_file(PackageUnit, root / "lib/systemd/system/Tallyvane.service");
    WriteFile(root / "opt/tallyvane/share/report/images/styles.css", "body {}\n");
    fs::permissions(root / "opt/tallyvane/share/report/images/styles.css", fs::perms(0644));
    // Stand-ins that only record: with DPKG_ROOT set, nothing may be started or reloaded.
    for (const char* tool : {"deb-systemd-invoke", "systemctl"}) {
      WriteFile(dir / ("bin/" + std::string(tool)),
                std::string("#!/bin/sh\necho \"") + tool + " $*\" >> \"" + (dir / "calls") + "\"\n");
      fs::permissions(dir / ("bin/" + std::string(tool)), fs::perms::owner_all);
    }
    dpkgRoot.emplace("DPKG_ROOT", root.string());
    path.emplace("PATH", dir / "bin" + ":" + std::getenv("PATH"));
  }

  // Runs packaging/<package>/<script> with the arguments dpkg gives it; its exit status.
  // What it says on standard error is kept (Errors()).
  int Run(const std::string& package, const std::string& script, const std::string& arguments) const {
    const std::string command = "DPKG_MAINTSCRIPT_PACKAGE=tallyvane-" + package + " /bin/sh '" +
                                (Packaging / package / script).string() + "' " + arguments + " 2>>'" +
                                (dir / "errors") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The first installation of both packages, in dpkg's order: tallyvane-common first.
  void Install() const {
    ASSERT_EQ(Run("common", "postinst", "configure"), 0) << Errors();
    ASSERT_EQ(Run("agent", "postinst", "configure"), 0) << Errors();
  }
  // dpkg removes a package's files between its prerm and its postrm.
  void RemoveAgentFiles() const {
    fs::remove_all(root / "opt/tallyvane/bin");
    fs::remove(root / "lib/systemd/system/Tallyvane.service");
  }
  void RemoveCommonFiles() const {
    fs::remove_all(root / "opt/tallyvane/help");
    fs::remove_all(root / "opt/tallyvane/share");
  }
  bool Present(const std::string& relative) const {
    return fs::symlink_status(root / relative).type() != fs::file_type::not_found;
  }
  std::string Errors() const { return ReadFile(dir / "errors"); }
  std::string Calls() const { return ReadFile(dir / "calls"); }
  // Whether deb-systemd-helper keeps any state of the unit.
  bool HelperKeepsState() const {
    std::error_code noState;  // the helper may have removed its folders too
    for (const auto& entry : fs::recursive_directory_iterator(root / "var/lib/systemd", noState)) {
      if (entry.path().filename().string().find("Tallyvane") != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(MaintainerScriptsTest, InstallRemoveAndPurge) {
  Install();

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
  // Only root and the group adm read the inventory; what the agent writes into the log and
  // report folders gets their group (setgid).
  const struct {
    const char* folder;
    unsigned bits;
  } folders[] = {
      {"etc/opt/tallyvane", 0750},
      {"var/log/tallyvane", 02750},
      {"var/opt/tallyvane/report", 02750},
  };
  for (const auto& f : folders) {
    ASSERT_TRUE(fs::is_directory(root / f.folder)) << f.folder;
    const auto mode = ModeOf(root / f.folder);
    EXPECT_EQ(mode.bits, f.bits) << f.folder << std::oct << " is " << mode.bits;
    EXPECT_EQ(mode.group, adm) << f.folder;
  }
  // Enabled as dh_installsystemd enables: the wants link and the helper's state.
  ASSERT_TRUE(fs::is_symlink(root / WantsLink));
  EXPECT_EQ(fs::read_symlink(root / WantsLink), "/lib/systemd/system/Tallyvane.service");

  // What the programs write there, then an upgrade of both: everything stays.
  WriteFile(root / "etc/opt/tallyvane/SysInit.ini", "[Server]\r\nPort=8099\r\n");
  WriteFile(root / "var/log/tallyvane/system_2026-12-14.log", "a line\n");
  ASSERT_EQ(Run("common", "postinst", "configure 3.4.0"), 0) << Errors();
  ASSERT_EQ(Run("agent", "postinst", "configure 3.4.0"), 0) << Errors();
  EXPECT_EQ(ReadFile(root / "etc/opt/tallyvane/SysInit.ini"), "[Server]\r\nPort=8099\r\n");
  EXPECT_TRUE(fs::is_symlink(root / WantsLink));

  // Removing and purging the agent keeps the settings, the logs and the links, which are
  // tallyvane-common's; nothing of the unit is left.
  ASSERT_EQ(Run("agent", "prerm", "remove"), 0) << Errors();
  RemoveAgentFiles();
  ASSERT_EQ(Run("agent", "postrm", "remove"), 0) << Errors();
  ASSERT_EQ(Run("agent", "postrm", "purge"), 0) << Errors();
  EXPECT_EQ(ReadFile(root / "etc/opt/tallyvane/SysInit.ini"), "[Server]\r\nPort=8099\r\n");
  EXPECT_TRUE(Present("opt/tallyvane/conf"));
  EXPECT_TRUE(Present("var/log/tallyvane/system_2026-12-14.log"));
  EXPECT_FALSE(Present(WantsLink));
  EXPECT_FALSE(Present(InstalledUnit));
  EXPECT_FALSE(HelperKeepsState());

  // Removing tallyvane-common keeps them too; its purge removes everything it made.
  RemoveCommonFiles();
  ASSERT_EQ(Run("common", "postrm", "remove"), 0) << Errors();
  EXPECT_TRUE(Present("var/log/tallyvane/system_2026-12-14.log"));
  ASSERT_EQ(Run("common", "postrm", "purge"), 0) << Errors();
  for (const char* entry : {"opt/tallyvane", "etc/opt/tallyvane", "var/log/tallyvane", "var/opt/tallyvane"}) {
    EXPECT_FALSE(Present(entry)) << entry;
  }
  // Nothing was started, stopped or reloaded, and nothing needed saying.
  EXPECT_FALSE(fs::exists(dir / "calls")) << Calls();
  EXPECT_EQ(Errors(), "");
}

TEST_F(MaintainerScriptsTest, ReinstallAfterRemovalKeepsTheAdministratorsChoice) {
  Install();
  // The administrator disables the unit (as `systemctl disable` would).
  fs::remove(root / WantsLink);
  ASSERT_EQ(Run("agent", "postinst", "configure 3.4.0"), 0) << Errors();
  EXPECT_FALSE(Present(WantsLink));

  ASSERT_EQ(Run("agent", "prerm", "remove"), 0) << Errors();
  ASSERT_EQ(Run("agent", "postrm", "remove"), 0) << Errors();
  ASSERT_EQ(Run("agent", "postinst", "configure 3.4.0"), 0) << Errors();
  EXPECT_FALSE(Present(WantsLink));
  // The mask that removal set is gone again.
  EXPECT_FALSE(Present(InstalledUnit));
}

TEST_F(MaintainerScriptsTest, FoldersOfAnEarlierLayoutMoveToTheirNewPlaceAndNothingIsDeleted) {
  // The single package of earlier versions shipped conf/, log/ and report/ as folders; what
  // the programs wrote there is still in them.
  WriteFile(root / "opt/tallyvane/conf/SysInit.ini", "old settings\n");
  WriteFile(root / "opt/tallyvane/log/.hidden", "kept too\n");
  WriteFile(root / "opt/tallyvane/report/TalVane_2026-12-13.xml", "<config/>\n");
  WriteFile(root / "opt/tallyvane/report/images/styles.css", "changed by the user\n");
  // Names the new place has already: both are kept, the old one beside the new one.
  WriteFile(root / "var/log/tallyvane/system_2026-12-14.log", "newer\n");
  WriteFile(root / "opt/tallyvane/log/system_2026-12-14.log", "older\n");
  WriteFile(root / "var/log/tallyvane/system_2026-12-15.log", "newer\n");
  WriteFile(root / "var/log/tallyvane/system_2026-12-15.log.dpkg-old", "kept by an earlier move\n");
  WriteFile(root / "opt/tallyvane/log/system_2026-12-15.log", "older\n");
  WriteFile(root / "var/opt/tallyvane/report/templates/General.html", "new template\n");
  WriteFile(root / "opt/tallyvane/report/templates/General.html", "old template\n");

  ASSERT_EQ(Run("common", "postinst", "configure"), 0) << Errors();
  for (const char* name : {"conf", "log", "report"}) {
    EXPECT_TRUE(fs::is_symlink(root / "opt/tallyvane" / name)) << name;
    EXPECT_FALSE(Present("opt/tallyvane/" + std::string(name) + ".dpkg-old")) << name;
  }
  const struct {
    const char* file;
    const char* text;
  } files[] = {
      {"etc/opt/tallyvane/SysInit.ini", "old settings\n"},
      {"var/log/tallyvane/.hidden", "kept too\n"},
      {"var/opt/tallyvane/report/TalVane_2026-12-13.xml", "<config/>\n"},
      {"var/log/tallyvane/system_2026-12-14.log", "newer\n"},
      {"var/log/tallyvane/system_2026-12-14.log.dpkg-old", "older\n"},
      {"var/log/tallyvane/system_2026-12-15.log", "newer\n"},
      {"var/log/tallyvane/system_2026-12-15.log.dpkg-old", "kept by an earlier move\n"},
      {"var/log/tallyvane/system_2026-12-15.log.dpkg-old.1", "older\n"},
      {"var/opt/tallyvane/report/templates/General.html", "new template\n"},
      {"var/opt/tallyvane/report/templates.dpkg-old/General.html", "old template\n"},
      // The user's own images stay in place of the link.
      {"var/opt/tallyvane/report/images/styles.css", "changed by the user\n"},
  };
  for (const auto& f : files) EXPECT_EQ(ReadFile(root / f.file), f.text) << f.file;
  EXPECT_FALSE(fs::is_symlink(root / "var/opt/tallyvane/report/images"));
  // Each entry kept under another name is named on standard error.
  for (const char* said : {"/opt/tallyvane/log/system_2026-12-14.log is kept beside it as "
                           "/var/log/tallyvane/system_2026-12-14.log.dpkg-old",
                           "as /var/log/tallyvane/system_2026-12-15.log.dpkg-old.1",
                           "as /var/opt/tallyvane/report/templates.dpkg-old"}) {
    EXPECT_NE(Errors().find(said), std::string::npos) << said << "\n" << Errors();
  }

  // Purge removes what was kept aside with the rest.
  ASSERT_EQ(Run("common", "postrm", "purge"), 0) << Errors();
  EXPECT_FALSE(Present("var/log/tallyvane"));
  EXPECT_FALSE(Present("var/opt/tallyvane"));
}

TEST_F(MaintainerScriptsTest, AnEntryThatCannotBeMovedKeepsTheOldFolder) {
  // Its name is taken at the new place, and the name it would be kept under is longer than
  // a file name may be: it cannot be moved, so the old folder is kept, under another name.
  const std::string longName(250, 'x');
  WriteFile(root / "var/log/tallyvane" / longName, "newer\n");
  WriteFile(root / "opt/tallyvane/log" / longName, "older\n");
  WriteFile(root / "opt/tallyvane/log/system_2026-12-14.log", "moved\n");

  ASSERT_EQ(Run("common", "postinst", "configure"), 0) << Errors();
  EXPECT_TRUE(fs::is_symlink(root / "opt/tallyvane/log"));
  EXPECT_EQ(ReadFile(root / "var/log/tallyvane/system_2026-12-14.log"), "moved\n");
  EXPECT_EQ(ReadFile(root / "var/log/tallyvane" / longName), "newer\n");
  EXPECT_EQ(ReadFile(root / "opt/tallyvane/log.dpkg-old" / longName), "older\n");
  EXPECT_NE(Errors().find("kept as /opt/tallyvane/log.dpkg-old"), std::string::npos) << Errors();
  // Purge removes the kept folder with the rest of what the package made.
  ASSERT_EQ(Run("common", "postrm", "purge"), 0) << Errors();
  EXPECT_FALSE(Present("opt/tallyvane/log.dpkg-old"));
  EXPECT_FALSE(Present("opt/tallyvane/log"));
  EXPECT_FALSE(Present("var/log/tallyvane"));
}

TEST_F(MaintainerScriptsTest, WhatEarlierVersionsLeftLosesItsWorldBitsOnce) {
  // What the 3.3.0 packages left: folders and files every user could read.
  const char* const left[] = {"etc/opt/tallyvane/SysInit.ini", "var/log/tallyvane/system_2026-12-14.log",
                              "var/opt/tallyvane/report/TalVane_2026-12-14.xml",
                              "var/opt/tallyvane/report/pages/General.html"};
  for (const char* file : left) {
    WriteFile(root / file, "inventory\n");
    fs::permissions(root / file, fs::perms(0664));
  }
  fs::permissions(root / "var/opt/tallyvane/report/pages", fs::perms(0755));
  // The link to the package's images, relative so that it leads to them inside the root
  // folder too (the package's is absolute).
  fs::create_directory_symlink("../../../../opt/tallyvane/share/report/images",
                               root / "var/opt/tallyvane/report/images");
  ASSERT_TRUE(fs::exists(root / "var/opt/tallyvane/report/images/styles.css"));

  // The first configuration of tallyvane-common, also on the upgrade from 3.3.0.
  ASSERT_EQ(Run("common", "postinst", "configure"), 0) << Errors();
  for (const char* file : left) {
    const auto mode = ModeOf(root / file);
    EXPECT_EQ(mode.bits, 0640u) << file << std::oct << " is " << mode.bits;
    EXPECT_EQ(mode.group, adm) << file;
  }
  const auto pages = ModeOf(root / "var/opt/tallyvane/report/pages");
  EXPECT_EQ(pages.bits, 02750u) << std::oct << pages.bits;
  EXPECT_EQ(pages.group, adm);
  // The link to the package's images is not followed: they stay readable by every user.
  EXPECT_EQ(ModeOf(root / "opt/tallyvane/share/report/images/styles.css").bits, 0644u);
  EXPECT_EQ(ModeOf(root / "opt/tallyvane/share/report/images/styles.css").group, 0u);

  // A later upgrade leaves the administrator's choices for the files alone.
  fs::permissions(root / "var/log/tallyvane/system_2026-12-14.log", fs::perms(0644));
  ASSERT_EQ(Run("common", "postinst", "configure 3.4.0"), 0) << Errors();
  EXPECT_EQ(ModeOf(root / "var/log/tallyvane/system_2026-12-14.log").bits, 0644u);
}

TEST_F(MaintainerScriptsTest, AStatOverrideWinsOverTheFoldersModes) {
  // The administrator keeps the logs readable by everyone (dpkg-statoverride --add).
  WriteFile(root / "var/lib/dpkg/statoverride", "root root 0755 /var/log/tallyvane\n");
  WriteFile(root / "var/log/tallyvane/system_2026-12-14.log", "a line\n");
  fs::permissions(root / "var/log/tallyvane", fs::perms(0755));
  fs::permissions(root / "var/log/tallyvane/system_2026-12-14.log", fs::perms(0644));

  ASSERT_EQ(Run("common", "postinst", "configure"), 0) << Errors();
  EXPECT_EQ(ModeOf(root / "var/log/tallyvane").bits, 0755u);
  EXPECT_EQ(ModeOf(root / "var/log/tallyvane").group, 0u);
  EXPECT_EQ(ModeOf(root / "var/log/tallyvane/system_2026-12-14.log").bits, 0644u);
  // The other folders get their modes all the same.
  EXPECT_EQ(ModeOf(root / "var/opt/tallyvane/report").bits, 02750u);
}

// dpkg applies an override to the files of a package only; the working folders are made
// by postinst, which applies it itself: on the first installation, with the override
// registered before it and no folder there yet, and on every configuration after it. An
// override that cannot be applied (an owner unknown here) leaves the package's modes, and
// the installation says so. The folders without an override get the package's modes.
TEST_F(MaintainerScriptsTest, AStatOverrideRegisteredBeforeTheFirstInstallationIsApplied) {
  struct Expected {
    const char* folder;
    unsigned bits;
    uid_t owner;
    gid_t group;  // (gid_t)-1: the group adm
  };
  constexpr gid_t Adm = static_cast<gid_t>(-1);
  const struct {
    const char* name;
    const char* override;  // the line of var/lib/dpkg/statoverride
    Expected folders[3];
    const char* said;  // nullptr: nothing
  } cases[] = {
      {"the log folder writable by its group",
       "root adm 2770 /var/log/tallyvane\n",
       {{"etc/opt/tallyvane", 0750, 0, Adm}, {"var/log/tallyvane", 02770, 0, Adm},
        {"var/opt/tallyvane/report", 02750, 0, Adm}},
       nullptr},
      {"the settings folder of ids without names",
       "#4242 #4243 0700 /etc/opt/tallyvane\n",
       {{"etc/opt/tallyvane", 0700, NoUser, NoGroup}, {"var/log/tallyvane", 02750, 0, Adm},
        {"var/opt/tallyvane/report", 02750, 0, Adm}},
       nullptr},
      {"the report folder open to every user, the log folder root's alone",
       "root root 0755 /var/opt/tallyvane/report\nroot root 0700 /var/log/tallyvane\n",
       {{"etc/opt/tallyvane", 0750, 0, Adm}, {"var/log/tallyvane", 0700, 0, 0},
        {"var/opt/tallyvane/report", 0755, 0, 0}},
       nullptr},
      {"an owner this machine does not know",
       "tallyvane-no-such-user adm 0700 /var/log/tallyvane\n",
       {{"etc/opt/tallyvane", 0750, 0, Adm}, {"var/log/tallyvane", 02750, 0, Adm},
        {"var/opt/tallyvane/report", 02750, 0, Adm}},
       "the dpkg-statoverride of /var/log/tallyvane (tallyvane-no-such-user adm 700) cannot be applied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* made : {"etc", "var", "opt/tallyvane/conf", "opt/tallyvane/log", "opt/tallyvane/report"}) {
      fs::remove_all(root / made);
    }
    fs::remove(dir / "errors");
    WriteFile(root / "var/lib/dpkg/statoverride", c.override);
    // The first installation, then an upgrade that finds the folders as they were left.
    for (const char* arguments : {"configure", "configure 3.4.0"}) {
      SCOPED_TRACE(arguments);
      ASSERT_EQ(Run("common", "postinst", arguments), 0) << Errors();
      for (const Expected& e : c.folders) {
        ASSERT_TRUE(fs::is_directory(root / e.folder)) << e.folder;
        const Mode mode = ModeOf(root / e.folder);
        EXPECT_EQ(mode.bits, e.bits) << e.folder << std::oct << " is " << mode.bits;
        EXPECT_EQ(mode.owner, e.owner) << e.folder;
        EXPECT_EQ(mode.group, e.group == Adm ? adm : e.group) << e.folder;
      }
    }
    if (c.said) {
      EXPECT_NE(Errors().find(c.said), std::string::npos) << Errors();
    } else {
      EXPECT_EQ(Errors(), "");
    }
  }
}

// Where the administrator made a working folder a link (the logs on another disk, say),
// what it leads to is the folder: it gets the folder's modes or its override, and on the
// first installation what is already there loses its world bits, as in the folder itself.
// A link that leads nowhere yet gets its folder made. The links stay as they were.
TEST_F(MaintainerScriptsTest, AWorkingFolderThatIsALinkGivesItsModesToWhatItLeadsTo) {
  const fs::path logs = root / "srv/disk/tallyvane-logs";  // reached by an absolute link
  WriteFile(logs / "system_2026-12-14.log", "a line\n");
  fs::permissions(logs / "system_2026-12-14.log", fs::perms(0644));
  fs::create_directories(logs / "archive");
  fs::permissions(logs / "archive", fs::perms(0755));
  fs::permissions(logs, fs::perms(0755));
  fs::create_directories(root / "var/log");
  fs::create_directory_symlink(logs, root / "var/log/tallyvane");
  // Relative, and nothing there yet.
  fs::create_directories(root / "etc/opt");
  fs::create_directory_symlink("../../srv/settings", root / "etc/opt/tallyvane");
  // The report folder's link carries an override.
  const fs::path reports = root / "srv/reports";
  fs::create_directories(reports);
  fs::permissions(reports, fs::perms(0777));
  fs::create_directories(root / "var/opt/tallyvane");
  fs::create_directory_symlink(reports, root / "var/opt/tallyvane/report");
  WriteFile(root / "var/lib/dpkg/statoverride", "#4242 adm 2770 /var/opt/tallyvane/report\n");

  ASSERT_EQ(Run("common", "postinst", "configure"), 0) << Errors();
  const struct {
    fs::path path;
    unsigned bits;
    uid_t owner;
  } expected[] = {
      {logs, 02750, 0},
      {logs / "archive", 02750, 0},
      {logs / "system_2026-12-14.log", 0640, 0},
      {root / "srv/settings", 0750, 0},
      {reports, 02770, NoUser},
  };
  for (const auto& e : expected) {
    const Mode mode = ModeOf(e.path);
    EXPECT_EQ(mode.bits, e.bits) << e.path << std::oct << " is " << mode.bits;
    EXPECT_EQ(mode.group, adm) << e.path;
    EXPECT_EQ(mode.owner, e.owner) << e.path;
  }
  EXPECT_EQ(fs::read_symlink(root / "var/log/tallyvane"), logs);
  EXPECT_EQ(fs::read_symlink(root / "etc/opt/tallyvane"), "../../srv/settings");
  EXPECT_EQ(fs::read_symlink(root / "var/opt/tallyvane/report"), reports);
  EXPECT_EQ(ReadFile(logs / "system_2026-12-14.log"), "a line\n");
  EXPECT_NE(Errors().find("/etc/opt/tallyvane is a link to " + (root / "srv/settings").string() +
                          ", which did not exist: it is made"),
            std::string::npos)
      << Errors();
}

// The agent, root, reads the settings file: one that belongs to another user, who could
// then choose what the agent does, becomes root's on every configuration, with its
// content; a copy takes its place, so no name or descriptor the user kept leads to the
// agent's file any more. Its mode loses the world bits and group write, its group is the
// folder's. A file root owns, a link the administrator put there and an override of the
// file are left to the administrator.
TEST_F(MaintainerScriptsTest, ASettingsFileOfAnotherUserBecomesRoots) {
  Install();
  const fs::path settings = root / "etc/opt/tallyvane/SysInit.ini";
  const fs::path usersName = root / "home/user/my-settings";  // a second name of the user's
  const std::string content = "[Server]\r\nPort=8099\r\nAllowedServers=127.0.0.1, ::1\r\n";
  enum class Kind { UsersFile, RootsFile, Link, Overridden };
  const struct {
    const char* name;
    Kind kind;
    unsigned before;    // its mode before
    unsigned after;     // its mode after
    uid_t ownerAfter;
    bool changed;       // a copy took its place, and the installation says so
  } cases[] = {
      {"the user's, open to all", Kind::UsersFile, 0666, 0640, 0, true},
      {"the user's, closed", Kind::UsersFile, 0600, 0600, 0, true},
      {"root's", Kind::RootsFile, 0644, 0644, 0, false},
      {"a link to the user's file", Kind::Link, 0666, 0666, NoUser, false},
      {"the user's, with an override of the file", Kind::Overridden, 0666, 0600, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(settings);
    fs::remove_all(root / "home");
    fs::remove(root / "var/lib/dpkg/statoverride");
    fs::remove(dir / "errors");
    const fs::path file = c.kind == Kind::Link ? usersName : settings;
    WriteFile(file, content);
    fs::permissions(file, fs::perms(c.before));
    if (c.kind != Kind::RootsFile) {
      ASSERT_EQ(::chown(file.c_str(), NoUser, NoGroup), 0);
    }
    if (c.kind == Kind::Link) {
      fs::create_symlink(usersName, settings);
    } else {
      fs::create_directories(usersName.parent_path());
      fs::create_hard_link(settings, usersName);
    }
    if (c.kind == Kind::Overridden) {
      WriteFile(root / "var/lib/dpkg/statoverride", "root root 0600 /etc/opt/tallyvane/SysInit.ini\n");
    }
    const ino_t inode = InodeOf(file);

    ASSERT_EQ(Run("common", "postinst", "configure 3.4.0"), 0) << Errors();
    EXPECT_EQ(ReadFile(settings), content);
    const Mode mode = ModeOf(c.kind == Kind::Link ? usersName : settings);
    EXPECT_EQ(mode.bits, c.after) << std::oct << mode.bits;
    EXPECT_EQ(mode.owner, c.ownerAfter);
    if (c.kind == Kind::Link) {
      EXPECT_TRUE(fs::is_symlink(settings));
    } else if (c.changed) {
      EXPECT_EQ(mode.group, c.kind == Kind::Overridden ? 0 : adm);
      // The user's other name is their own file still, and no longer the agent's.
      EXPECT_NE(InodeOf(settings), inode);
      EXPECT_EQ(ModeOf(usersName).owner, NoUser);
      EXPECT_EQ(ReadFile(usersName), content);
    } else {
      EXPECT_EQ(InodeOf(settings), inode);
    }
    if (c.changed) {
      EXPECT_NE(Errors().find("/etc/opt/tallyvane/SysInit.ini belonged to #4242: it is root's now"),
                std::string::npos)
          << Errors();
    } else {
      EXPECT_EQ(Errors(), "");
    }
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "etc/opt/tallyvane")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"SysInit.ini"});
  }
}

// --- a unit left by `TallyvaneService /INSTALL` ------------------------------------------

// The unit text with its ExecStart= line replaced by `execStart` (nullopt: as /INSTALL
// writes it for the package's program).
std::string UnitText(const std::optional<std::string>& execStart) {
  std::string text = ReadFile(PackageUnit);
  if (!execStart) return text;
  const std::size_t line = text.find("\nExecStart=");
  const std::size_t end = text.find('\n', line + 1);
  return text.substr(0, line + 1) + *execStart + text.substr(end);
}

TEST_F(MaintainerScriptsTest, AUnitInstallWroteForThePackagesProgramIsTakenOverAndGoneAfterPurge) {
  // Written by /INSTALL (quoted, as this version writes it, or bare) and enabled or not.
  const struct {
    const char* name;
    std::optional<std::string> execStart;
    bool enabled;
  } cases[] = {
      {"as written, enabled", std::nullopt, true},
      {"as written, disabled", std::nullopt, false},
      {"bare path, enabled", "ExecStart=/opt/tallyvane/bin/TallyvaneService", true},
      {"blanks and CR around it", "ExecStart = \"/opt/tallyvane/bin/TallyvaneService\" \r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "etc");
    fs::remove_all(root / "var/lib/systemd");
    fs::remove(dir / "errors");
    WriteFile(root / InstalledUnit, UnitText(c.execStart));
    if (c.enabled) {
      fs::create_directories((root / WantsLink).parent_path());
      fs::create_symlink("/etc/systemd/system/Tallyvane.service", root / WantsLink);
    }
    // A link the administrator made to the package's unit is no enablement of the old one.
    const std::string ownLink = "etc/systemd/system/graphical.target.wants/Tallyvane.service";
    fs::create_directories((root / ownLink).parent_path());
    fs::create_symlink("/lib/systemd/system/Tallyvane.service", root / ownLink);

    Install();
    // The package's unit in /lib is the one systemd reads now, enabled as the old one was.
    EXPECT_FALSE(Present(InstalledUnit));
    EXPECT_EQ(fs::is_symlink(root / WantsLink), c.enabled);
    if (c.enabled) {
      EXPECT_EQ(fs::read_symlink(root / WantsLink), "/lib/systemd/system/Tallyvane.service");
    }
    EXPECT_NE(Errors().find("TallyvaneService /INSTALL wrote"), std::string::npos) << Errors();
    EXPECT_TRUE(fs::is_symlink(root / ownLink));
    // An upgrade keeps that choice.
    ASSERT_EQ(Run("agent", "postinst", "configure 3.4.0"), 0) << Errors();
    EXPECT_EQ(fs::is_symlink(root / WantsLink), c.enabled);

    ASSERT_EQ(Run("agent", "prerm", "remove"), 0) << Errors();
    RemoveAgentFiles();
    ASSERT_EQ(Run("agent", "postrm", "remove"), 0) << Errors();
    ASSERT_EQ(Run("agent", "postrm", "purge"), 0) << Errors();
    EXPECT_FALSE(Present(InstalledUnit));
    EXPECT_FALSE(Present(WantsLink));
    EXPECT_FALSE(HelperKeepsState());
    // Ready for the next case.
    fs::create_directories(root / "opt/tallyvane/bin");
    fs::copy_file(PackageUnit, root / "lib/systemd/system/Tallyvane.service");
  }
  EXPECT_FALSE(fs::exists(dir / "calls")) << Calls();
}

TEST_F(MaintainerScriptsTest, AnyOtherUnitOfThatNameIsLeftAlone) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"another program", UnitText("ExecStart=\"/usr/local/tallyvane/bin/TallyvaneService\"")},
      {"edited to run something first", UnitText("ExecStart=/bin/sh -c /opt/tallyvane/bin/TallyvaneService")},
      {"with arguments", UnitText("ExecStart=/opt/tallyvane/bin/TallyvaneService --verbose")},
      {"two commands",
       UnitText("ExecStart=/opt/tallyvane/bin/TallyvaneService\nExecStart=/usr/local/bin/other")},
      {"a prefix that ignores failures", UnitText("ExecStart=-/opt/tallyvane/bin/TallyvaneService")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "etc");
    fs::remove_all(root / "var/lib/systemd");
    fs::remove(dir / "errors");
    WriteFile(root / InstalledUnit, c.text);
    fs::create_directories((root / WantsLink).parent_path());
    fs::create_symlink("/etc/systemd/system/Tallyvane.service", root / WantsLink);

    Install();
    EXPECT_EQ(ReadFile(root / InstalledUnit), c.text);
    EXPECT_EQ(fs::read_symlink(root / WantsLink), "/etc/systemd/system/Tallyvane.service");
    EXPECT_NE(Errors().find("is left as it is"), std::string::npos) << Errors();
    // Nor does the package's removal touch it.
    ASSERT_EQ(Run("agent", "prerm", "remove"), 0) << Errors();
    RemoveAgentFiles();
    ASSERT_EQ(Run("agent", "postrm", "remove"), 0) << Errors();
    ASSERT_EQ(Run("agent", "postrm", "purge"), 0) << Errors();
    EXPECT_EQ(ReadFile(root / InstalledUnit), c.text);
    fs::create_directories(root / "opt/tallyvane/bin");
    fs::copy_file(PackageUnit, root / "lib/systemd/system/Tallyvane.service");
  }
}

TEST_F(MaintainerScriptsTest, AMaskIsNoUnitToTakeOver) {
  // The administrator masked the unit before the first installation.
  fs::create_directories((root / InstalledUnit).parent_path());
  fs::create_symlink("/dev/null", root / InstalledUnit);
  Install();
  ASSERT_TRUE(fs::is_symlink(root / InstalledUnit));
  EXPECT_EQ(fs::read_symlink(root / InstalledUnit), "/dev/null");
  EXPECT_EQ(Errors(), "");
}

TEST_F(MaintainerScriptsTest, AUnitInstallWroteAfterTheInstallationGoesWithThePackage) {
  Install();
  // The administrator ran /opt/tallyvane/bin/TallyvaneService /INSTALL afterwards: it
  // writes its unit into /etc and enables it there.
  WriteFile(root / InstalledUnit, UnitText(std::nullopt));
  fs::remove(root / WantsLink);
  fs::create_symlink("/etc/systemd/system/Tallyvane.service", root / WantsLink);

  ASSERT_EQ(Run("agent", "prerm", "remove"), 0) << Errors();
  RemoveAgentFiles();
  ASSERT_EQ(Run("agent", "postrm", "remove"), 0) << Errors();
  // It named the program that is gone now; the removal masks the package's unit instead.
  EXPECT_TRUE(fs::is_symlink(root / InstalledUnit));
  EXPECT_EQ(fs::read_symlink(root / InstalledUnit), "/dev/null");
  EXPECT_FALSE(Present(WantsLink));
  EXPECT_NE(Errors().find("is removed with the program"), std::string::npos) << Errors();
  ASSERT_EQ(Run("agent", "postrm", "purge"), 0) << Errors();
  EXPECT_FALSE(Present(InstalledUnit));
  EXPECT_FALSE(HelperKeepsState());
}

}  // namespace
}  // namespace tallyvane
