// The per-user install folder, seen by a user who cannot write the system's. The tests run
// as root, who may write anywhere, so each case runs in a child process as "nobody", on a
// tree under /tmp that this user can reach: the system's install folder (root's) and a
// home folder of their own.
#include "core/base/user_folder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/base/paths.h"
#include "platform/fs/files.h"
#include "tests/core_base/test_support.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::WriteFile;

// What a run of UseUserInstallFolderWhenNeeded gave, and what the lookup finds afterwards.
struct TRun {
  bool Ran = false;  // the child ran and reported
  std::string AppPath, Reason, Problem, RegisteredAppPath;
  bool Registered = false;
  bool SettingsMade = false;
};

class UserFolderTest : public ::testing::Test {
 protected:
  fs::path root;
  std::pair<uid_t, gid_t> user{0, 0};  // the unprivileged user
  std::optional<ScopedEnv> home, config, data, sysroot;

  void SetUp() override {
    char pattern[] = "/tmp/tv_user_folder_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    // Reachable by everybody, writable by its owner only.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the cases as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no \"nobody\" user to run the cases as";
    user = std::make_pair(nobody->pw_uid, nobody->pw_gid);
    // The system's install folder as the packages lay it out, with the shared files.
    for (const char* folder : {"system/bin", "system/conf", "system/log", "system/report/images", "system/help"}) {
      fs::create_directories(root / folder);
    }
    WriteFile(root / "system/report/images/styles.css", "body { color: navy }\n");
    WriteFile(root / "system/report/images/logo.gif", std::string("GIF89a\0\1", 8));
    WriteFile(root / "system/help/Tallyvane.html", "<html></html>\n");
    fs::create_directories(root / "home");
    fs::create_directories(root / "sysroot");
    GiveToUser(root / "home");

    home.emplace("HOME", (root / "home").string());
    config.emplace("XDG_CONFIG_HOME", std::nullopt);
    data.emplace("XDG_DATA_HOME", std::nullopt);
    sysroot.emplace("TALLYVANE_SYSROOT", (root / "sysroot").string());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }

  fs::path UserFolder() const { return root / "home/.local/share/tallyvane"; }
  fs::path Hive() const { return root / "home/.config/marnox/registry.reg"; }

  // Hands `path` (and everything under it) to the unprivileged user.
  void GiveToUser(const fs::path& path) const {
    ASSERT_EQ(::lchown(path.c_str(), user.first, user.second), 0);
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), user.first, user.second), 0);
    }
  }

  // Runs the start step as the unprivileged user, in `workingFolder` (the test's own when
  // empty), for the install folder `appPath`; with `shippedImages` as the images the
  // program ships when given, else with those of this test program (it ships none).
  TRun Run(const std::string& appPath, const fs::path& workingFolder = {},
           const std::optional<std::string>& shippedImages = std::nullopt) const {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
      ::close(pipe[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(user.second) != 0 || ::setuid(user.first) != 0) ::_exit(126);
      if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(125);
      const TUserInstallFolder result = shippedImages ? UseUserInstallFolderWhenNeeded(appPath, *shippedImages)
                                                      : UseUserInstallFolderWhenNeeded(appPath);
      // One field a line, in the order of TRun.
      const std::string report = result.AppPath + "\n" + result.Reason + "\n" + result.Problem + "\n" + GetAppPath() +
                                 "\n" + (result.Registered ? "1" : "0") + (result.SettingsMade ? "1" : "0") + "\n";
      files::WriteAll(pipe[1], report);
      ::_exit(0);
    }
    ::close(pipe[1]);
    std::string report;
    files::ReadAll(pipe[0], report);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    TRun run;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    std::string* fields[] = {&run.AppPath, &run.Reason, &run.Problem, &run.RegisteredAppPath};
    std::size_t at = 0;
    for (std::string* field : fields) {
      const std::size_t end = report.find('\n', at);
      if (end == std::string::npos) return run;
      *field = report.substr(at, end - at);
      at = end + 1;
    }
    run.Registered = report.compare(at, 1, "1") == 0;
    run.SettingsMade = report.compare(at + 1, 1, "1") == 0;
    run.Ran = true;
    return run;
  }

  // Every entry under the system folder with its content (a folder: "<folder>").
  std::map<std::string, std::string> SystemTree() const {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root / "system")) {
      tree[fs::relative(entry.path(), root).string()] =
          entry.is_directory() ? std::string("<folder>") : ReadFile(entry.path().string());
    }
    return tree;
  }
};

TEST_F(UserFolderTest, AUserWhoCannotWriteTheSystemsFolderGetsAndRegistersTheirOwn) {
  const auto before = SystemTree();
  const std::string system = (root / "system").string();
  const TRun run = Run(system);
  ASSERT_TRUE(run.Ran);
  EXPECT_TRUE(run.Registered);
  EXPECT_EQ(run.Problem, "");
  EXPECT_NE(run.Reason.find("/system/conf/\" cannot be written"), std::string::npos) << run.Reason;
  EXPECT_EQ(run.AppPath, UserFolder().string());
  // The lookup of the next start finds it, before anything of the local machine.
  EXPECT_EQ(run.RegisteredAppPath, UserFolder().string());
  EXPECT_NE(ReadFile(Hive().string()).find("\"AppPath\"=\"" + UserFolder().string() + "\""), std::string::npos);

  for (const char* folder : {"conf", "log", "report", "report/images"}) {
    EXPECT_TRUE(fs::is_directory(UserFolder() / folder)) << folder;
    struct stat info {};
    ASSERT_EQ(::stat((UserFolder() / folder).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user.first) << folder;
  }
  EXPECT_EQ(ReadFile((UserFolder() / "report/images/styles.css").string()), "body { color: navy }\n");
  EXPECT_EQ(ReadFile((UserFolder() / "report/images/logo.gif").string()), std::string("GIF89a\0\1", 8));
  ASSERT_TRUE(fs::is_symlink(UserFolder() / "help"));
  EXPECT_EQ(fs::read_symlink(UserFolder() / "help"), root / "system/help");
  EXPECT_TRUE(fs::exists(UserFolder() / "help/Tallyvane.html"));
  // The install folder and what it holds are the user's alone.
  struct stat info {};
  ASSERT_EQ(::stat(UserFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(SystemTree(), before);
  // Its settings start with the server off: the machine's agent keeps the port.
  EXPECT_TRUE(run.SettingsMade);
  const fs::path settings = UserFolder() / "conf/SysInit.ini";
  EXPECT_EQ(ReadFile(settings.string()), "[Server]\nServerEnable=0\n");
  ASSERT_EQ(::lstat(settings.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, user.first);

  // The next start finds the user's own AppPath and changes nothing.
  const std::string hive = ReadFile(Hive().string());
  const TRun again = Run(run.RegisteredAppPath);
  ASSERT_TRUE(again.Ran);
  EXPECT_FALSE(again.Registered);
  EXPECT_EQ(again.AppPath, UserFolder().string());
  EXPECT_EQ(again.Reason, "");
  EXPECT_FALSE(again.SettingsMade);
  EXPECT_EQ(ReadFile(Hive().string()), hive);
  EXPECT_EQ(ReadFile(settings.string()), "[Server]\nServerEnable=0\n");

  // Settings removed from the user's folder since are made again, server off.
  fs::remove(settings);
  const TRun later = Run(run.RegisteredAppPath);
  ASSERT_TRUE(later.Ran);
  EXPECT_TRUE(later.SettingsMade);
  EXPECT_EQ(later.Problem, "");
  EXPECT_EQ(ReadFile(settings.string()), "[Server]\nServerEnable=0\n");
}

TEST_F(UserFolderTest, TheInstallFolderSeenFromBinIsRegisteredAsAnAbsoluteFolder) {
  const TRun run = Run("..", root / "system/bin");
  ASSERT_TRUE(run.Ran);
  ASSERT_TRUE(run.Registered) << run.Problem;
  // The log line that gives the reason names the folder, not "..".
  EXPECT_EQ(run.Reason,
            "The conf folder \"" + (root / "system/conf/").string() + "\" cannot be written: Permission denied.");
  EXPECT_EQ(run.RegisteredAppPath, UserFolder().string());
  EXPECT_EQ(fs::read_symlink(UserFolder() / "help"), root / "system/help");
  EXPECT_TRUE(fs::exists(UserFolder() / "report/images/styles.css"));
}

// The images come from the folder the program ships them in when there is one: in a
// package the system's report/ is closed to other users and its images/ only links there.
// An install tree has no such folder and keeps them in its report/images.
TEST_F(UserFolderTest, TheUsersImagesComeFromTheShippedFolderWhenThereIsOne) {
  const fs::path shipped = root / "system/share/report/images";
  const struct {
    const char* layout;
    bool shippedFolder;   // system/share/report/images holds the shipped files
    bool packagedReport;  // system/report is closed, its images/ a link to the shipped folder
    const char* styles;   // what the user's styles.css holds afterwards
  } cases[] = {
      {"package", true, true, "body { color: teal }\n"},
      {"install tree beside a shipped folder", true, false, "body { color: teal }\n"},
      {"install tree", false, false, "body { color: navy }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    // The system's report folder as SetUp made it: open, its own images/.
    fs::permissions(root / "system/report", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    fs::remove_all(root / "system/report/images");
    WriteFile((root / "system/report/images/styles.css").string(), "body { color: navy }\n");
    WriteFile((root / "system/report/images/logo.gif").string(), std::string("GIF89a\0\1", 8));
    if (c.shippedFolder) {
      WriteFile((shipped / "styles.css").string(), "body { color: teal }\n");
      WriteFile((shipped / "logo.gif").string(), std::string("GIF89a\0\2", 8));
    }
    if (c.packagedReport) {
      fs::remove_all(root / "system/report/images");
      fs::create_directory_symlink(shipped, root / "system/report/images");
      fs::permissions(root / "system/report", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    const TRun run = Run((root / "system").string(), {}, shipped.string());
    ASSERT_TRUE(run.Ran);
    EXPECT_TRUE(run.Registered) << run.Problem;
    EXPECT_EQ(ReadFile((UserFolder() / "report/images/styles.css").string()), c.styles);
    EXPECT_EQ(ReadFile((UserFolder() / "report/images/logo.gif").string()),
              std::string(c.shippedFolder ? "GIF89a\0\2" : "GIF89a\0\1", 8));
    EXPECT_FALSE(fs::is_symlink(UserFolder() / "report/images/styles.css"));
    fs::remove_all(root / "home/.local");
    fs::remove_all(root / "home/.config");
    fs::remove_all(root / "system/share");
  }
}

TEST_F(UserFolderTest, XdgDataHomeIsWhereTheFolderGoes) {
  fs::create_directories(root / "home/data");
  GiveToUser(root / "home/data");
  ScopedEnv dataHome("XDG_DATA_HOME", (root / "home/data").string());
  const TRun run = Run((root / "system").string());
  ASSERT_TRUE(run.Ran);
  EXPECT_TRUE(run.Registered) << run.Problem;
  EXPECT_EQ(run.AppPath, (root / "home/data/tallyvane").string());
  EXPECT_TRUE(fs::is_directory(root / "home/data/tallyvane/log"));
  EXPECT_FALSE(fs::exists(UserFolder()));
}

TEST_F(UserFolderTest, WhatTheUserAlreadyHasIsKept) {
  // A folder from an earlier start whose registration was lost: the user's own stylesheet
  // stays, the missing logo is copied.
  fs::create_directories(UserFolder() / "report/images");
  WriteFile((UserFolder() / "report/images/styles.css").string(), "mine\n");
  // Settings of the user's own making (their server switched on) are theirs too.
  fs::create_directories(UserFolder() / "conf");
  WriteFile((UserFolder() / "conf/SysInit.ini").string(), "[Server]\nServerEnable=1\n");
  GiveToUser(root / "home");
  const TRun run = Run((root / "system").string());
  ASSERT_TRUE(run.Ran);
  EXPECT_TRUE(run.Registered) << run.Problem;
  EXPECT_FALSE(run.SettingsMade);
  EXPECT_EQ(ReadFile((UserFolder() / "conf/SysInit.ini").string()), "[Server]\nServerEnable=1\n");
  EXPECT_EQ(ReadFile((UserFolder() / "report/images/styles.css").string()), "mine\n");
  EXPECT_EQ(ReadFile((UserFolder() / "report/images/logo.gif").string()), std::string("GIF89a\0\1", 8));
}

TEST_F(UserFolderTest, NothingChangesWhenTheSystemsFolderCanBeWrittenOrTheUserChoseAFolder) {
  // The user's own AppPath, even one they cannot write, is their choice.
  WriteFile(Hive().string(),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
            "\"AppPath\"=\"" +
                (root / "system").string() + "\"\r\n");
  GiveToUser(root / "home");
  const TRun chosen = Run((root / "system").string());
  ASSERT_TRUE(chosen.Ran);
  EXPECT_FALSE(chosen.Registered);
  EXPECT_EQ(chosen.AppPath, (root / "system").string());
  EXPECT_FALSE(fs::exists(UserFolder()));
  EXPECT_FALSE(chosen.SettingsMade);
  EXPECT_FALSE(fs::exists(root / "system/conf/SysInit.ini"));  // settings are made only in the user's folder
  fs::remove(Hive());

  // A system's folder whose working folders this user can write.
  for (const char* name : {"conf", "log", "report"}) GiveToUser(root / "system" / name);
  const TRun writable = Run((root / "system").string());
  ASSERT_TRUE(writable.Ran);
  EXPECT_FALSE(writable.Registered);
  EXPECT_EQ(writable.Reason, "");
  EXPECT_EQ(writable.AppPath, (root / "system").string());
  EXPECT_FALSE(fs::exists(UserFolder()));
  EXPECT_FALSE(fs::exists(Hive()));
}

TEST_F(UserFolderTest, OneWorkingFolderThatCannotBeWrittenOrMadeIsEnough) {
  const struct {
    const char* writable;  // handed to the user
    const char* missing;   // removed from the system's folder
    const char* named;     // the folder the reason names
  } cases[] = {
      {"conf log", nullptr, "report"},
      {"conf report", "log", "log"},
  };
  for (const auto& c : cases) {
    const std::string writable = c.writable;
    for (const char* name : {"conf", "log", "report"}) {
      if (writable.find(name) == std::string::npos) continue;
      GiveToUser(root / "system" / name);
    }
    if (c.missing) fs::remove_all(root / "system" / c.missing);
    const TRun run = Run((root / "system").string());
    ASSERT_TRUE(run.Ran);
    EXPECT_TRUE(run.Registered) << c.named;
    EXPECT_NE(run.Reason.find(std::string("The ") + c.named + " folder"), std::string::npos) << run.Reason;
    fs::remove_all(root / "home/.local");
    fs::remove_all(root / "home/.config");
    if (c.missing) fs::create_directories(root / "system" / c.missing);
  }
}

TEST_F(UserFolderTest, AFolderThatCannotBeRegisteredLeavesTheSystemsFolder) {
  // A file where the registry file's folder should be.
  WriteFile((root / "home/.config").string(), "not a folder");
  GiveToUser(root / "home");
  const TRun run = Run((root / "system").string());
  ASSERT_TRUE(run.Ran);
  EXPECT_FALSE(run.Registered);
  EXPECT_EQ(run.AppPath, (root / "system").string());
  EXPECT_NE(run.Problem.find("cannot be registered"), std::string::npos) << run.Problem;
}

}  // namespace
}  // namespace tallyvane
