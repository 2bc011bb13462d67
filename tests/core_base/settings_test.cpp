#include "core/base/settings.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/base/daily_log.h"
#include "core/base/paths.h"
#include "foundation/messages.h"
#include "platform/ini/ini_file.h"
#include "tests/core_base/core_fixture.h"
#include "tests/support/file_snapshot.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::CoreTest;
using tallyvane::test_support::Exists;
using tallyvane::test_support::ExpectNotWritten;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::SnapshotOf;
using tallyvane::test_support::TFileSnapshot;
using tallyvane::test_support::WriteFile;

class SettingsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    UseInstallFolder();
    ASSERT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir());
  }
  void IniFile(const std::string& text) { WriteFile(Paths.IniFileName, text); }
  std::vector<std::string> BoxesWith(const std::string& start) {
    std::vector<std::string> found;
    for (const auto& [kind, text] : boxes) {
      if (text.rfind(start, 0) == 0) found.push_back(text);
    }
    return found;
  }
};

// The defaults are written once, in SettingsDefaults; this is the one place a test names
// their values. Everything else compares with the table.
TEST_F(SettingsTest, OneTableHoldsEveryDefaultAndTheGlobalsStartFromIt) {
  const TSettingsDefaults& d = SettingsDefaults;
  EXPECT_FALSE(d.isDebug);
  EXPECT_EQ(d.WindowWidth, 1024);
  EXPECT_EQ(d.WindowHeight, 768);
  EXPECT_TRUE(d.ShowFunctionBar);
  EXPECT_FALSE(d.RunAsService);
  EXPECT_FALSE(d.RunAsWinService);
  EXPECT_FALSE(d.AutoSaveConfig);
  EXPECT_TRUE(d.ServerEnable);
  EXPECT_EQ(d.ServerPort, 8099);
  EXPECT_EQ(d.ConnectionTimeout, 5000);
  EXPECT_STREQ(d.AllowedServers, "127.0.0.1, ::1");
  EXPECT_EQ(d.HouseKeepDay, 7);
  EXPECT_STREQ(d.LogFilePrefix, "system_");
  EXPECT_STREQ(d.BackupFilePrefix, "TalVane_");

  // A reset (the start state) gives the table's values.
  Settings.WindowWidth = 1;
  Settings.ServerPort = 1;
  Settings.AllowedServers = "192.0.2.1";
  SharedSettings.SetIsDebug(true);
  SharedSettings.SetHouseKeepDay(1);
  SharedSettings.SetLogFilePrefix("x");
  SharedSettings.SetBackupFilePrefix("y");
  ResetCoreGlobals();
  EXPECT_EQ(Settings.WindowWidth, d.WindowWidth);
  EXPECT_EQ(Settings.WindowHeight, d.WindowHeight);
  EXPECT_EQ(Settings.ShowFunctionBar, d.ShowFunctionBar);
  EXPECT_EQ(Settings.ServerEnable, d.ServerEnable);
  EXPECT_EQ(Settings.ServerPort, d.ServerPort);
  EXPECT_EQ(Settings.ConnectionTimeout, d.ConnectionTimeout);
  EXPECT_EQ(Settings.AllowedServers, d.AllowedServers);
  EXPECT_EQ(SharedSettings.isDebug(), d.isDebug);
  EXPECT_EQ(SharedSettings.HouseKeepDay(), d.HouseKeepDay);
  EXPECT_EQ(SharedSettings.LogFilePrefix(), d.LogFilePrefix);
  EXPECT_EQ(SharedSettings.BackupFilePrefix(), d.BackupFilePrefix);
  EXPECT_EQ(SharedSettings.BackupFilePath(), "");
}

TEST_F(SettingsTest, NoFileGivesEveryDefaultAndMarksTheFirstRun) {
  // Every value away from its default first, so that only the reader can bring it back.
  Settings.WindowWidth = 1;
  Settings.WindowHeight = 2;
  Settings.ShowFunctionBar = !SettingsDefaults.ShowFunctionBar;
  Settings.RunAsService = !SettingsDefaults.RunAsService;
  Settings.RunAsWinService = !SettingsDefaults.RunAsWinService;
  Settings.AutoSaveConfig = !SettingsDefaults.AutoSaveConfig;
  Settings.ServerEnable = !SettingsDefaults.ServerEnable;
  Settings.ServerPort = 3;
  Settings.ConnectionTimeout = 4;
  SharedSettings.SetIsDebug(!SettingsDefaults.isDebug);
  SharedSettings.SetHouseKeepDay(5);
  SharedSettings.SetLogFilePrefix("log-");
  SharedSettings.SetBackupFilePrefix("doc-");
  LoadSettings();
  const TSettingsDefaults& d = SettingsDefaults;
  EXPECT_TRUE(Settings.FirstRun);
  EXPECT_EQ(SharedSettings.isDebug(), d.isDebug);
  EXPECT_EQ(Settings.WindowWidth, d.WindowWidth);
  EXPECT_EQ(Settings.WindowHeight, d.WindowHeight);
  EXPECT_EQ(Settings.ShowFunctionBar, d.ShowFunctionBar);
  EXPECT_EQ(Settings.RunAsService, d.RunAsService);
  EXPECT_EQ(Settings.RunAsWinService, d.RunAsWinService);
  EXPECT_EQ(Settings.AutoSaveConfig, d.AutoSaveConfig);
  EXPECT_EQ(Settings.ServerEnable, d.ServerEnable);
  EXPECT_EQ(Settings.ServerPort, d.ServerPort);
  EXPECT_EQ(Settings.ConnectionTimeout, d.ConnectionTimeout);
  EXPECT_EQ(SharedSettings.HouseKeepDay(), d.HouseKeepDay);
  EXPECT_EQ(SharedSettings.LogFilePrefix(), d.LogFilePrefix);
  EXPECT_EQ(SharedSettings.BackupFilePath(), Paths.ReportDir);
  EXPECT_EQ(SharedSettings.BackupFilePrefix(), d.BackupFilePrefix);
  EXPECT_EQ(Paths.ServiceExePath, SharedSettings.AppPath() + "/bin/TallyvaneService");
  int shown = 0;
  for (int i = 0; i < CategoryCount; ++i) {
    EXPECT_EQ(Categories[i].Record.Caption, CategoryDefinitions[static_cast<std::size_t>(i)].Caption);
    EXPECT_EQ(Categories[i].Record.Key, CategoryDefinitions[static_cast<std::size_t>(i)].Key);
    shown += Categories[i].Record.Show ? 1 : 0;
  }
  EXPECT_EQ(shown, 14);
  EXPECT_TRUE(BoxesWith("ERR00203").empty());
  EXPECT_FALSE(Exists(Paths.IniFileName));  // loading never writes
}

TEST_F(SettingsTest, TheFirstSaveWritesEveryKeyOfTheDesktopInOrder) {
  LoadSettings();
  SetWindowSize(800, 600);
  SaveSettings();
  const TSettingsDefaults& d = SettingsDefaults;
  const auto flag = [](bool value) { return value ? std::string("1") : std::string("0"); };
  std::string expected =
      "[System]\nWindowWidth=800\nWindowHeight=600\nShowFunctionBar=" + flag(d.ShowFunctionBar) +
      "\nRunAsService=" + flag(d.RunAsService) + "\nrunAsWinService=" + flag(d.RunAsWinService) +
      "\nAutoSaveConfig=" + flag(d.AutoSaveConfig) + "\n\n[Server]\nServerEnable=" + flag(d.ServerEnable) +
      "\nPort=" + std::to_string(d.ServerPort) + "\nConnection Timeout=" + std::to_string(d.ConnectionTimeout) +
      "\nAllowedServers=" + d.AllowedServers + "\n\n[System Log]\nHouseKeepDay=" + std::to_string(d.HouseKeepDay) + "\nFilename=" + d.LogFilePrefix +
      "\n\n[Tallyvane Backup File]\nFilenamePath=" + Paths.ReportDir + "\nFilename=" + d.BackupFilePrefix + "\n";
  for (const auto& definition : CategoryDefinitions) {
    expected += std::string("\n[") + definition.Caption + "]\nShow=" + (definition.defaultShow ? "1" : "0") + "\n";
  }
  EXPECT_EQ(ReadFile(Paths.IniFileName), expected);
}

TEST_F(SettingsTest, ClampsAndConversions) {
  const TSettingsDefaults& d = SettingsDefaults;
  const std::vector<std::tuple<std::string, std::string, int>> table{
      {"[Server]\nPort=0", "Port", d.ServerPort},
      {"[Server]\nPort=-5", "Port", d.ServerPort},
      {"[Server]\nPort=70000", "Port", d.ServerPort},
      {"[Server]\nPort=65536", "Port", d.ServerPort},
      {"[Server]\nPort=65535", "Port", 65535},
      {"[Server]\nPort=abc", "Port", d.ServerPort},
      {"[Server]\nPort=0x1FA3", "Port", d.ServerPort},
      {"[Server]\nPort=$50", "Port", 80},
      {"[Server]\nPort=", "Port", d.ServerPort},
      {"[Server]\nConnection Timeout=0", "Timeout", d.ConnectionTimeout},
      {"[Server]\nconnection timeout=250", "Timeout", 250},
      {"[System Log]\nHouseKeepDay=-3", "HouseKeepDay", d.HouseKeepDay},
      {"[System Log]\nHouseKeepDay=30", "HouseKeepDay", 30},
      {"[System]\nWindowWidth=0", "Width", 0},
      {"[System]\nWindowWidth=-1", "Width", d.WindowWidth},
      {"[System]\nWindowHeight=-1", "Height", d.WindowHeight},
      {"[System]\nWindowHeight=0", "Height", 0},
  };
  for (const auto& [text, what, expected] : table) {
    ResetCoreGlobals();
    UseInstallFolder();
    ASSERT_TRUE(CheckConfigDir() && CheckReportDir());
    IniFile(text + "\n");
    LoadSettings();
    const int actual = what == "Port" ? Settings.ServerPort
                       : what == "Timeout" ? Settings.ConnectionTimeout
                       : what == "HouseKeepDay" ? SharedSettings.HouseKeepDay()
                       : what == "Width" ? Settings.WindowWidth
                                          : Settings.WindowHeight;
    EXPECT_EQ(actual, expected) << text;
    EXPECT_FALSE(Settings.FirstRun);
  }
}

TEST_F(SettingsTest, APresentEmptyFolderStaysEmptyAndIsWrittenBackEmpty) {
  IniFile("[Tallyvane Backup File]\nFilenamePath=\nFilename=\n[System Log]\nFilename=\n");
  LoadSettings();
  EXPECT_EQ(SharedSettings.BackupFilePath(), "");
  EXPECT_EQ(SharedSettings.BackupFilePrefix(), "");
  EXPECT_EQ(SharedSettings.LogFilePrefix(), "");
  SaveSettings();
  ini::TIniFile file(Paths.IniFileName);
  EXPECT_TRUE(file.ValueExists("Tallyvane Backup File", "FilenamePath"));
  EXPECT_EQ(file.ReadString("Tallyvane Backup File", "FilenamePath", "default"), "");
}

TEST_F(SettingsTest, TheEmptyLogPrefixIsSavedAsSystemOnceALineWasWritten) {
  IniFile("[System Log]\nFilename=\n");
  LoadSettings();
  WriteLog("x", LogLevelInfo);
  SaveSettings();
  EXPECT_EQ(ini::TIniFile(Paths.IniFileName).ReadString("System Log", "Filename", ""), "system_");
}

TEST_F(SettingsTest, TheLowerCaseServiceKeyIsReadAndIsDebugNeverWritten) {
  IniFile("[System]\nisDebug=1\nrunAsWinService=1\n[Window OS]\nShow=0\n[Installed Software]\nShow=$0\n");
  LoadSettings();
  EXPECT_TRUE(SharedSettings.isDebug());
  EXPECT_TRUE(Settings.RunAsWinService);
  EXPECT_FALSE(Categories[ciOperatingSystem].Record.Show);
  EXPECT_FALSE(Categories[ciSoftware].Record.Show);
  EXPECT_TRUE(Categories[ciPack].Record.Show == CategoryDefinitions[ciPack].defaultShow);  // no section: default
  SharedSettings.SetIsDebug(false);
  SaveSettings();
  const std::string text = ReadFile(Paths.IniFileName);
  EXPECT_NE(text.find("isDebug=1\n"), std::string::npos);  // the hand-edited line stays as it was
  EXPECT_NE(text.find("runAsWinService=1\n"), std::string::npos);
  EXPECT_EQ(text.find("RunAsWinService"), std::string::npos);
}

TEST_F(SettingsTest, TheServiceLeavesTheDesktopsKeysUntouched) {
  IniFile("[System]\nisDebug=0\nWindowWidth=1500\nWindowHeight=900\nShowFunctionBar=0\nrunAsWinService=1\n"
          "RunAsService=1\nAutoSaveConfig=0\n[Server]\nPort=9000\n[Extra]\nKeep=me\n");
  CurrentProgramBuild = ProgramBuild::Service;
  LoadSettings();
  EXPECT_EQ(Settings.WindowWidth, SettingsDefaults.WindowWidth);  // not read by the service
  EXPECT_FALSE(Settings.RunAsWinService);
  EXPECT_TRUE(Settings.RunAsService);
  EXPECT_EQ(Settings.ServerPort, 9000);
  EXPECT_EQ(Paths.ServiceExePath, "");
  Settings.AutoSaveConfig = true;
  Settings.ServerPort = 9100;
  Settings.WindowWidth = 1;
  SaveSettings();
  ini::TIniFile file(Paths.IniFileName);
  EXPECT_EQ(file.ReadInteger("System", "WindowWidth", 0), 1500);
  EXPECT_EQ(file.ReadInteger("System", "WindowHeight", 0), 900);
  EXPECT_FALSE(file.ReadBool("System", "ShowFunctionBar", true));
  EXPECT_TRUE(file.ReadBool("System", "RunAsWinService", false));
  EXPECT_TRUE(file.ReadBool("System", "AutoSaveConfig", false));
  EXPECT_EQ(file.ReadInteger("Server", "Port", 0), 9100);
  EXPECT_EQ(file.ReadString("Extra", "Keep", ""), "me");
  EXPECT_FALSE(file.ValueExists("Battery", "Show"));  // not changed by the run, not written
}

// Whatever sits under the settings' name, the program runs on complete defaults (the
// report folder and the captions every save needs), says why, and never writes into it
// nor replaces it.
TEST_F(SettingsTest, AnUnreadableFileIsReportedTheDefaultsApplyAndItIsLeftAlone) {
  const std::string big = "[Server]\nPort=9000\n" + std::string(ini::MaxFileSize, ';') + "\n";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const std::vector<Case> cases{
      {"folder", [](const std::string& path) { std::filesystem::create_directories(path); }, "Is a directory"},
      {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "not a regular file"},
      {"link to a device",
       [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, "not a regular file"},
      {"too large", [&](const std::string& path) { WriteFile(path, big); },
       "larger than 1048576 bytes"},
      {"NUL bytes", [](const std::string& path) { WriteFile(path, std::string("[Server]\nAllowedServers=\n\0", 26)); },
       "it holds a NUL byte at byte 26, so it is not a text file"},
      {"broken UTF-16",
       [](const std::string& path) { WriteFile(path, std::string("\xFF\xFE[\0A\0]\0\x3D\xD8\n\0", 12)); },
       "it holds an unpaired UTF-16 surrogate at byte 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCoreGlobals();
    Categories.Reset();
    UseInstallFolder(std::string("app-") + c.name);
    ASSERT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir());
    boxes.clear();
    c.make(Paths.IniFileName);
    struct stat before{};
    ASSERT_EQ(::lstat(Paths.IniFileName.c_str(), &before), 0);
    Settings.ServerPort = -1;
    Settings.AllowedServers = "";
    SharedSettings.SetBackupFilePrefix("");
    LoadSettings();
    const auto reported = BoxesWith("ERR00203 : System init file not found. : ");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(boxes.front().first, MessageBoxKind::Warning);
    EXPECT_THAT(reported[0], ::testing::EndsWith(std::string(": ") + c.reason));
    const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
    const std::size_t reportedAt = log.find("[WARMING] " + reported[0] + "\r\n");
    EXPECT_NE(reportedAt, std::string::npos);
    // Who the server answers now, right after the reason: this computer alone.
    const std::size_t peersAt = log.find(
        "[WARMING] The settings could not be read, so the inventory server answers this computer only "
        "(127.0.0.1, ::1).\r\n");
    EXPECT_NE(peersAt, std::string::npos) << log;
    EXPECT_GT(peersAt, reportedAt);
    EXPECT_EQ(Settings.AllowedServers, "127.0.0.1, ::1");
    EXPECT_EQ(Settings.ServerPort, SettingsDefaults.ServerPort);
    EXPECT_EQ(SharedSettings.BackupFilePath(), Paths.ReportDir);
    EXPECT_EQ(SharedSettings.BackupFilePrefix(), SettingsDefaults.BackupFilePrefix);
    EXPECT_EQ(Paths.ServiceExePath, SharedSettings.AppPath() + "/bin/TallyvaneService");
    for (int i = 0; i < CategoryCount; ++i) {
      EXPECT_EQ(Categories[i].Record.Caption, CategoryDefinitions[static_cast<std::size_t>(i)].Caption);
      EXPECT_EQ(Categories[i].Record.Show, CategoryDefinitions[static_cast<std::size_t>(i)].defaultShow);
    }

    boxes.clear();
    SaveSettings();
    EXPECT_EQ(BoxesWith("ERR00203").size(), 1u);
    struct stat after{};
    ASSERT_EQ(::lstat(Paths.IniFileName.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(SharedSettings.AppPath() + "/conf"),
                            std::filesystem::directory_iterator()),
              1);  // no working file left beside it
  }
}

// An administrator may keep the settings elsewhere and link them in: they are read. A save
// never writes through the link (whoever can place a link in conf/ would otherwise have
// the program replace any file): the link and the file it names stay as they are, and the
// failure says why.
TEST_F(SettingsTest, ALinkedFileIsReadButNeverWrittenThroughTheLink) {
  const std::string real = dir / "elsewhere/SysInit.ini";
  WriteFile(real, "[Server]\nPort=9000\n");
  ASSERT_EQ(::symlink(real.c_str(), Paths.IniFileName.c_str()), 0);
  LoadSettings();
  EXPECT_TRUE(BoxesWith("ERR00203").empty());
  EXPECT_EQ(Settings.ServerPort, 9000);
  Settings.ServerPort = 9100;
  SaveSettings();
  const std::string reason = "ERR00203 : System init file not found. : Cannot replace " + Paths.IniFileName +
                             ": a symbolic link, which is not written through";
  EXPECT_EQ(BoxesWith("ERR00203"), std::vector<std::string>{reason});
  const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
  EXPECT_NE(log.find("[WARMING] " + reason + "\r\n"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_symlink(Paths.IniFileName));
  EXPECT_EQ(std::filesystem::read_symlink(Paths.IniFileName), std::filesystem::path(real));
  EXPECT_EQ(ReadFile(real), "[Server]\nPort=9000\n");
}

// The peers the server answers: read as written, blanks and all, and written back, by
// both programs.
TEST_F(SettingsTest, AllowedServersIsReadAndWrittenBackByBothPrograms) {
  for (const ProgramBuild build : {ProgramBuild::Desktop, ProgramBuild::Service}) {
    SCOPED_TRACE(build == ProgramBuild::Desktop ? "desktop" : "service");
    CurrentProgramBuild = build;
    IniFile("[Server]\nPort=9000\nAllowedServers= 192.0.2.10, 10.1.0.0/16 \n");
    Settings.AllowedServers = "left from before";
    LoadSettings();
    EXPECT_EQ(Settings.AllowedServers, "192.0.2.10, 10.1.0.0/16");
    Settings.AllowedServers = "2001:db8::/32";
    SaveSettings();
    EXPECT_EQ(ini::TIniFile(Paths.IniFileName).ReadString("Server", "AllowedServers", "missing"), "2001:db8::/32");

    // Missing: this computer alone (a hand-written file must not open the port to every
    // peer); the run did not change it, so the file is left without it.
    IniFile("[Server]\nPort=9000\n");
    Settings.AllowedServers = "left from before";
    LoadSettings();
    EXPECT_EQ(Settings.AllowedServers, SettingsDefaults.AllowedServers);
    SaveSettings();
    EXPECT_EQ(ReadFile(Paths.IniFileName), "[Server]\nPort=9000\n");
  }
}

// A file that holds the key keeps its value through a load and a save, an empty one (every
// peer, the administrator's choice) included; only a file without the key, or one that
// cannot be read, gets the default.
TEST_F(SettingsTest, AllowedServersOfAnExistingFileSurvivesLoadAndSave) {
  struct Case {
    const char* file;
    std::string loaded;
  };
  const std::string loopback = SettingsDefaults.AllowedServers;
  const Case cases[] = {
      {"[Server]\nAllowedServers=\n", ""},
      {"[Server]\nAllowedServers=  \t \n", ""},
      {"[Server]\nAllowedServers=192.0.2.10\n", "192.0.2.10"},
      {"[server]\nallowedservers=2001:db8::/48, 10.0.0.0/8\n", "2001:db8::/48, 10.0.0.0/8"},
      {"[Server]\nAllowedServers=::1\n", "::1"},
      {"[Server]\nPort=9000\n", loopback},
      {"[System]\nAllowedServers=192.0.2.10\n", loopback},  // another section's key is not it
      {"", loopback},
  };
  for (const ProgramBuild build : {ProgramBuild::Desktop, ProgramBuild::Service}) {
    CurrentProgramBuild = build;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(build == ProgramBuild::Desktop ? "desktop" : "service") + ", file \"" + c.file + "\"");
      IniFile(c.file);
      Settings.AllowedServers = "left from before";
      LoadSettings();
      EXPECT_EQ(Settings.AllowedServers, c.loaded);
      SaveSettings();
      EXPECT_EQ(ReadFile(Paths.IniFileName), c.file);  // the run changed nothing
      // And again from the file just written: a second start changes nothing.
      Settings.AllowedServers = "left from before";
      LoadSettings();
      EXPECT_EQ(Settings.AllowedServers, c.loaded);
    }
  }
  // A settings file that cannot be read gives the default too: never every peer.
  std::filesystem::remove(Paths.IniFileName);
  std::filesystem::create_directories(Paths.IniFileName);
  Settings.AllowedServers = "";
  LoadSettings();
  EXPECT_EQ(Settings.AllowedServers, loopback);
}

// A file the start could not read may be readable at the save (a passing read error, a
// file an administrator put right meanwhile): its keys are unknown to the run, so the
// defaults it fell back on are never written over them. A later load that reads the file
// lifts that, and the save writes again.
TEST_F(SettingsTest, AFileTheLoadCouldNotReadIsNeverOverwrittenWithTheDefaults) {
  const std::string administrators = "[Server]\nPort=9000\nAllowedServers=192.0.2.7\n";
  const std::vector<std::pair<const char*, std::function<void()>>> unreadable{
      {"folder", [] { std::filesystem::create_directories(Paths.IniFileName); }},
      {"too large", [] { WriteFile(Paths.IniFileName, std::string(ini::MaxFileSize + 1, ';')); }},
  };
  for (const ProgramBuild build : {ProgramBuild::Desktop, ProgramBuild::Service}) {
    CurrentProgramBuild = build;
    for (const auto& [name, make] : unreadable) {
      SCOPED_TRACE(std::string(build == ProgramBuild::Desktop ? "desktop, " : "service, ") + name);
      std::filesystem::remove_all(Paths.IniFileName);
      make();
      LoadSettings();
      ASSERT_EQ(Settings.ServerPort, SettingsDefaults.ServerPort);
      std::filesystem::remove_all(Paths.IniFileName);
      WriteFile(Paths.IniFileName, administrators);
      struct stat before{};
      ASSERT_EQ(::stat(Paths.IniFileName.c_str(), &before), 0);
      boxes.clear();
      SaveSettings();
      EXPECT_EQ(ReadFile(Paths.IniFileName), administrators);
      struct stat after{};
      ASSERT_EQ(::stat(Paths.IniFileName.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      const std::string reason = "ERR00203 : System init file not found. : Cannot replace " + Paths.IniFileName +
                                 ": it could not be read at start, and the defaults in use are not written over it";
      const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
      EXPECT_NE(log.find("[WARMING] " + reason + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(BoxesWith("ERR00203"), build == ProgramBuild::Desktop ? std::vector<std::string>{reason}
                                                                        : std::vector<std::string>{});

      // Read at last: the administrator's values, and the save writes again.
      LoadSettings();
      EXPECT_EQ(Settings.ServerPort, 9000);
      EXPECT_EQ(Settings.AllowedServers, "192.0.2.7");
      Settings.ServerPort = 9100;
      boxes.clear();
      SaveSettings();
      EXPECT_TRUE(BoxesWith("ERR00203").empty());
      EXPECT_EQ(ini::TIniFile(Paths.IniFileName).ReadInteger("Server", "Port", 0), 9100);
    }
  }
}

// A list of peers longer than any fixed buffer (here 400 ranges, some 6,000 bytes, with an
// entry across 2,047 bytes) is read whole and written back whole, start after start.
TEST_F(SettingsTest, ALongAllowedServersSurvivesLoadAndSaveWhole) {
  std::string peers;
  for (int i = 0; i < 400; ++i) {
    peers += (i == 0 ? "" : ", ") + std::string("10.") + std::to_string(i / 200) + "." + std::to_string(i % 200) +
             ".0/24";
  }
  ASSERT_GT(peers.size(), 4096u);
  IniFile("[Server]\nAllowedServers=" + peers + "\n");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    Settings.AllowedServers = "left from before";
    LoadSettings();
    EXPECT_EQ(Settings.AllowedServers, peers);
    SaveSettings();
    EXPECT_THAT(ReadFile(Paths.IniFileName), ::testing::HasSubstr("\nAllowedServers=" + peers + "\n"));
  }
}

// The save never makes a file the next start would refuse: a file just under the reader's
// limit that the save's keys would push over it is left as it is, the log says why, and
// the next load still reads it (its AllowedServers included).
TEST_F(SettingsTest, ASaveThatWouldOutgrowTheReadLimitLeavesTheFileAsItIs) {
  for (const ProgramBuild build : {ProgramBuild::Desktop, ProgramBuild::Service}) {
    CurrentProgramBuild = build;
    SCOPED_TRACE(build == ProgramBuild::Desktop ? "desktop" : "service");
    const std::string head = "[Server]\nAllowedServers=192.0.2.7\n; ";
    const std::string text = head + std::string(ini::MaxFileSize - head.size() - 100, ';') + "\n";
    IniFile(text);
    LoadSettings();
    ASSERT_EQ(Settings.AllowedServers, "192.0.2.7");
    // The run's change is more than the room left.
    SharedSettings.SetBackupFilePrefix(std::string(200, 'p'));
    boxes.clear();
    SaveSettings();
    const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
    const std::string start = "[WARMING] ERR00203 : System init file not found. : Cannot replace " +
                              Paths.IniFileName + ": the settings would take ";
    const std::size_t at = log.rfind(start);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_THAT(log.substr(at, log.find("\r\n", at) - at),
                ::testing::EndsWith(" bytes, more than the 1048576 a settings file may hold; the file is left as it is"));
    EXPECT_EQ(ReadFile(Paths.IniFileName), text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(SharedSettings.AppPath() + "/conf"),
                            std::filesystem::directory_iterator()),
              1);
    Settings.AllowedServers = "left from before";
    LoadSettings();
    EXPECT_EQ(Settings.AllowedServers, "192.0.2.7");
  }
}

// What the administrator left at the start, and what the file holds after an edit made
// while the program ran (a peer revoked, the port moved, debugging on, a section added).
const std::string AdministratorsFile =
    "; kept by the administrator\r\n[System]\r\nisDebug=0\r\nWindowWidth=1200\r\nWindowHeight=800\r\n"
    "AutoSaveConfig=0\r\n[Server]\r\nPort=9000\r\nAllowedServers=192.0.2.7, 192.0.2.8\r\n"
    "[Installed Software]\r\nShow=0\r\n";
const std::string EditedWhileRunning =
    "; kept by the administrator\r\n[System]\r\nisDebug=1\r\nWindowWidth=1200\r\nWindowHeight=800\r\n"
    "AutoSaveConfig=0\r\n[Server]\r\nPort = 9001\r\nAllowedServers=192.0.2.7\r\n"
    "[Installed Software]\r\nShow=0\r\n[Extra]\r\nKeep=me\r\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A save writes the keys whose value the run changed, into the file as it is on disk at
// the save: every other line, the administrator's edit made meanwhile included, stays
// byte for byte. A run that changed nothing writes nothing at all.
TEST_F(SettingsTest, ASaveWritesOnlyWhatTheRunChangedIntoTheFileAsItIsNow) {
  struct Case {
    const char* name;
    ProgramBuild build;
    std::function<void()> change;
    std::string expected;  // the file after the save; "" when it must not be written
  };
  const std::vector<Case> cases{
      {"desktop, nothing changed", ProgramBuild::Desktop, [] { SetWindowSize(1200, 800); }, ""},
      {"service, nothing changed", ProgramBuild::Service, [] {}, ""},
      {"desktop, auto save switched on", ProgramBuild::Desktop, [] { Settings.AutoSaveConfig = true; },
       Replaced(EditedWhileRunning, "AutoSaveConfig=0", "AutoSaveConfig=1")},
      {"desktop, the window made wider", ProgramBuild::Desktop, [] { SetWindowSize(1300, 800); },
       Replaced(EditedWhileRunning, "WindowWidth=1200", "WindowWidth=1300")},
      {"desktop, the function bar hidden", ProgramBuild::Desktop,
       [] { Settings.ShowFunctionBar = !Settings.ShowFunctionBar; },
       Replaced(EditedWhileRunning, "AutoSaveConfig=0\r\n",
                std::string("AutoSaveConfig=0\r\nShowFunctionBar=") + (SettingsDefaults.ShowFunctionBar ? "0" : "1") +
                    "\r\n")},
      {"service, the port moved by the run", ProgramBuild::Service, [] { Settings.ServerPort = 9100; },
       Replaced(EditedWhileRunning, "Port = 9001", "Port=9100")},
      {"service, a category shown", ProgramBuild::Service, [] { Categories[ciSoftware].Record.Show = true; },
       Replaced(EditedWhileRunning, "[Installed Software]\r\nShow=0", "[Installed Software]\r\nShow=1")},
      {"desktop, house keeping in a section the file lacks", ProgramBuild::Desktop,
       [] { SharedSettings.SetHouseKeepDay(30); }, EditedWhileRunning + "\r\n[System Log]\r\nHouseKeepDay=30\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentProgramBuild = c.build;
    IniFile(AdministratorsFile);
    LoadSettings();
    ASSERT_EQ(Settings.AllowedServers, "192.0.2.7, 192.0.2.8");
    // The administrator edits the file while the program runs.
    std::filesystem::remove(Paths.IniFileName);
    IniFile(EditedWhileRunning);
    const TFileSnapshot before = SnapshotOf(Paths.IniFileName);
    c.change();
    boxes.clear();
    SaveSettings();
    EXPECT_TRUE(BoxesWith("ERR00203").empty());
    if (c.expected.empty()) {
      ExpectNotWritten(SnapshotOf(Paths.IniFileName), before);
    } else {
      EXPECT_EQ(ReadFile(Paths.IniFileName), c.expected);
    }
    // The revoked peer stays revoked at the next start.
    LoadSettings();
    EXPECT_EQ(Settings.AllowedServers, "192.0.2.7");
  }
}

// A value the Options saved is this run's value from then on: an administrator who
// changes it again afterwards keeps that change through the stop's save, and so does a
// first run once its file was created.
TEST_F(SettingsTest, WhatASaveWroteIsNotWrittenAgainOverALaterEdit) {
  IniFile("[Server]\nPort=9000\n");
  LoadSettings();
  Settings.ServerPort = 9100;  // Options
  SaveSettings();
  ASSERT_EQ(ReadFile(Paths.IniFileName), "[Server]\nPort=9100\n");
  IniFile("[Server]\nPort=9200\n");
  const TFileSnapshot edited = SnapshotOf(Paths.IniFileName);
  SaveSettings();  // the stop
  ExpectNotWritten(SnapshotOf(Paths.IniFileName), edited);

  std::filesystem::remove(Paths.IniFileName);
  LoadSettings();
  ASSERT_TRUE(Settings.FirstRun);
  SaveSettings();  // creates the file with every key
  ASSERT_TRUE(ini::TIniFile(Paths.IniFileName).ValueExists("Battery", "Show"));
  const std::string created = ReadFile(Paths.IniFileName);
  IniFile(Replaced(created, "AllowedServers=127.0.0.1, ::1", "AllowedServers=192.0.2.9"));
  const TFileSnapshot revoked = SnapshotOf(Paths.IniFileName);
  SaveSettings();
  ExpectNotWritten(SnapshotOf(Paths.IniFileName), revoked);
}

// The save keeps who may read and change the settings: root:root 0660 in the set-group-id
// conf folder of another group stays root:root 0660; a file made read-only is not
// written, and the reason is reported.
TEST_F(SettingsTest, TheSavedFileKeepsItsOwnerGroupAndModeOrIsNotWritten) {
  const std::string conf = SharedSettings.AppPath() + "/conf";
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(conf.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(conf.c_str(), 02770), 0);
    IniFile("[Server]\nPort=9000\n");
    ASSERT_EQ(::chown(Paths.IniFileName.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(Paths.IniFileName.c_str(), 0660), 0);
    LoadSettings();
    Settings.AutoSaveConfig = !Settings.AutoSaveConfig;
    SaveSettings();
    EXPECT_TRUE(BoxesWith("ERR00203").empty());
    struct stat info{};
    ASSERT_EQ(::stat(Paths.IniFileName.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(ini::TIniFile(Paths.IniFileName).ReadBool("System", "AutoSaveConfig", !Settings.AutoSaveConfig),
              Settings.AutoSaveConfig);
  }

  std::filesystem::remove(Paths.IniFileName);
  IniFile("[Server]\nPort=9000\n");
  ASSERT_EQ(::chmod(Paths.IniFileName.c_str(), 0444), 0);
  const TFileSnapshot before = SnapshotOf(Paths.IniFileName);
  LoadSettings();
  Settings.ServerPort = 9100;
  boxes.clear();
  SaveSettings();
  const std::string reason = "ERR00203 : System init file not found. : Cannot replace " + Paths.IniFileName +
                             ": its mode 0444 lets not even its owner write it; the file is left as it is";
  EXPECT_EQ(BoxesWith("ERR00203"), std::vector<std::string>{reason});
  const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
  EXPECT_NE(log.find("[WARMING] " + reason + "\r\n"), std::string::npos) << log;
  ExpectNotWritten(SnapshotOf(Paths.IniFileName), before);
}

// Settings Windows wrote in UTF-16 are read, and a save writes them back in UTF-16: no
// UTF-8 tail whose keys would win at the next start.
TEST_F(SettingsTest, Utf16SettingsAreReadAndSavedInUtf16) {
  const std::u16string text = u"[Server]\r\nPort=9000\r\nAllowedServers=192.0.2.7\r\n";
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  IniFile(bytes);
  LoadSettings();
  EXPECT_TRUE(BoxesWith("ERR00203").empty());
  EXPECT_EQ(Settings.ServerPort, 9000);
  EXPECT_EQ(Settings.AllowedServers, "192.0.2.7");
  Settings.ServerPort = 9100;
  SaveSettings();
  const std::u16string saved16 = u"[Server]\r\nPort=9100\r\nAllowedServers=192.0.2.7\r\n";
  std::string saved = "\xFF\xFE";
  for (const char16_t unit : saved16) {
    saved += static_cast<char>(unit & 0xFF);
    saved += static_cast<char>(unit >> 8);
  }
  EXPECT_EQ(ReadFile(Paths.IniFileName), saved);
  LoadSettings();
  EXPECT_EQ(Settings.ServerPort, 9100);
}

TEST_F(SettingsTest, TheServiceOnlyLogsTheFailure) {
  CurrentProgramBuild = ProgramBuild::Service;
  std::filesystem::create_directories(Paths.IniFileName);
  LoadSettings();
  EXPECT_TRUE(boxes.empty());
  const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
  EXPECT_NE(log.find("[WARMING] ERR00203 : System init file not found. : "), std::string::npos);
}

}  // namespace
}  // namespace tallyvane
