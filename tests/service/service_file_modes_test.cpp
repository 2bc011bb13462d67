// Whole-program tests of the modes of what the agent makes: its folders 0750 and its
// files 0640, whatever umask it was started with, so that the inventory, the logs and the
// settings are not readable by every local user.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/service/private_namespace.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The permission and set-id bits in octal ("0750"), or "missing".
std::string ModeOf(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

gid_t GroupOf(const fs::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_gid : static_cast<gid_t>(-1);
}

class ServiceFileModesTest : public ::testing::TestWithParam<mode_t> {
 protected:
  // Runs the agent once in `folder` under the parameter's umask: it makes what is missing
  // of its folders, logs, saves its settings and (today's being missing at the stop)
  // writes the day document.
  void RunOnce(const TInstallFolder& folder) {
    const fs::path snapshot = folder.Root() / "snapshot.xml";
    WriteEmptySnapshot(snapshot);
    auto environment = folder.Environment();
    environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot.string();
    TScopedUmask mask(GetParam());
    TServiceProcess service({}, environment, folder.Root() / "stderr.txt");
    ASSERT_TRUE(
        WaitUntil([&] { return folder.LogText().find("[INFO] Application starts.") != std::string::npos; }, 30s))
        << folder.LogText() << ReadWholeFile(folder.Root() / "stderr.txt");
    service.Signal(SIGTERM);
    ASSERT_EQ(service.Wait(30s), 0) << ReadWholeFile(folder.Root() / "stderr.txt");
    ASSERT_TRUE(fs::exists(folder.TodayDocument())) << folder.LogText();
  }
};

// Without settings the server takes the default port: a network of the test's own keeps
// it free.
TEST_P(ServiceFileModesTest, FoldersAreMade0750AndFiles0640) {
  if (const std::string failure = EnterPrivateNetwork(); !failure.empty()) GTEST_SKIP() << failure;
  TInstallFolder folder;
  for (const char* name : {"conf", "log", "report"}) fs::remove_all(folder.Install() / name);
  RunOnce(folder);
  for (const fs::path& made : {folder.Install() / "conf", folder.Log(), folder.Report()}) {
    EXPECT_EQ(ModeOf(made), "0750") << made;
  }
  for (const fs::path& file : {folder.TodayLog(), folder.TodayDocument(), folder.IniFile()}) {
    EXPECT_EQ(ModeOf(file), "0640") << file;
  }
}

// As the package makes them: an install folder whose folders are set-group-id and belong
// to another group. What the agent makes in them keeps that group (the kernel gives it)
// and a folder it makes keeps the set-group-id bit it inherited; folders and files that
// exist keep their modes.
TEST_P(ServiceFileModesTest, WhatIsMadeInASetGroupIdFolderKeepsItsGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing the folders to another group needs root";
  if (const std::string failure = EnterPrivateNetwork(); !failure.empty()) GTEST_SKIP() << failure;
  TInstallFolder folder;
  const group* adm = ::getgrnam("adm");
  const gid_t group = adm ? adm->gr_gid : 4;  // Debian's adm
  if (::getegid() == group) GTEST_SKIP() << "the test runs in the group it would hand the folders to";
  fs::remove_all(folder.Report());
  for (const fs::path& kept : {folder.Install(), folder.Install() / "conf", folder.Log()}) {
    ASSERT_EQ(::chown(kept.c_str(), ::geteuid(), group), 0) << kept << ": " << std::strerror(errno);
    ASSERT_EQ(::chmod(kept.c_str(), 02770), 0) << kept;
  }
  // A settings file that exists keeps its mode when the agent writes it back.
  std::ofstream(folder.IniFile(), std::ios::binary) << "[System]\r\nrunAsWinService=1\r\n";
  ASSERT_EQ(::chmod(folder.IniFile().c_str(), 0604), 0);
  RunOnce(folder);
  EXPECT_EQ(ModeOf(folder.Install() / "conf"), "2770");
  EXPECT_EQ(ModeOf(folder.Log()), "2770");
  EXPECT_EQ(ModeOf(folder.Report()), "2750");  // made by the agent
  EXPECT_EQ(GroupOf(folder.Report()), group);
  EXPECT_EQ(ModeOf(folder.IniFile()), "0604");
  for (const fs::path& file : {folder.TodayLog(), folder.TodayDocument()}) {
    EXPECT_EQ(ModeOf(file), "0640") << file;
    EXPECT_EQ(GroupOf(file), group) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Umasks, ServiceFileModesTest, ::testing::Values(mode_t{0000}, mode_t{0022}, mode_t{0077}),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Umask%03o", static_cast<unsigned>(info.param));
                           return std::string(name);
                         });

}  // namespace
}  // namespace tallyvane::test_support
