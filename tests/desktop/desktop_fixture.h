// A clean desktop for each test: the core reset, a registered install folder with its
// working folders in a temporary folder, the recorded boxes, the inventory from the
// desktop snapshot.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/day_document/day_document.h"
#include "foundation/categories.h"
#include "foundation/user_hooks.h"
#include "platform/linux/machine_provider.h"
#include "tests/core_base/test_support.h"

namespace tallyvane::desktop::test_support {

using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::TempFolder;

class DesktopTest : public ::testing::Test {
 protected:
  TempFolder dir;
  ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", dir / "root"};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "run"};
  ScopedEnv units{"TALLYVANE_SYSTEMD_UNIT_DIR", dir / "units"};
  ScopedEnv snapshot{"TALLYVANE_WMI_SNAPSHOT", std::string(TALLYVANE_FIXTURES) + "/snapshots/desktop.xml"};
  std::vector<std::pair<MessageBoxKind, std::string>> boxes;
  // The log as it was when each box came up.
  std::vector<std::string> logAtBox;

  static constexpr const char* FixtureHostName = "desk-fixture";
  static constexpr const char* FixtureHostAddress = "192.0.2.77";

  std::string Install() const { return dir / "install"; }

  void SetUp() override {
    ResetCoreGlobals();
    Categories.Reset();
    CurrentProgramBuild = ProgramBuild::Desktop;
    Hooks() = UserHooks{};
    InstallLogHook();
    Hooks().ShowMessageBox = [this](MessageBoxKind kind, const std::string& text) {
      boxes.emplace_back(kind, text);
      logAtBox.push_back(LogText());
    };
    Hooks().PostToMainThread = [](std::function<void()> call) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
    };
    std::filesystem::create_directories(dir / "run");
    // The machine under the root folder says its name, and its hosts file its address.
    tallyvane::test_support::WriteFile(dir / "root/proc/sys/kernel/hostname", std::string(FixtureHostName) + "\n");
    tallyvane::test_support::WriteFile(dir / "root/etc/hosts", std::string(FixtureHostAddress) + " " + FixtureHostName + "\n");
    RegisterInstall(Install());
    machine::InstallDefaultWmiProvider();
  }
  void TearDown() override {
    QCoreApplication::processEvents();
    Hooks() = UserHooks{};
    SetInventorySnapshotSource(nullptr);
    ResetCoreGlobals();
    Categories.Reset();
  }

  // Registers `folder` as the install folder in the current user's hive.
  void RegisterInstall(const std::string& folder) {
    tallyvane::test_support::WriteFile(dir / "config/marnox/registry.reg",
                               "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\marnox\\Tallyvane\\Settings]\r\n"
                               "\"AppPath\"=\"" + folder + "\"\r\n");
  }
  // The install tree as the program block leaves it, with a settings file.
  void MakeInstall(const std::string& ini) {
    for (const char* sub : {"conf", "log", "report", "help", "bin"}) {
      std::filesystem::create_directories(Install() + "/" + sub);
    }
    tallyvane::test_support::WriteFile(Install() + "/help/Tallyvane.html", "<html></html>");
    if (!ini.empty()) tallyvane::test_support::WriteFile(Install() + "/conf/SysInit.ini", ini);
    SharedSettings.SetAppPath(Install());
    // As the program block leaves them: every path global stored.
    ASSERT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir() && CheckTemplateDir() && CheckHelpFile());
  }
  std::string TodayLog() const;
  std::string LogText() const;
  std::string TodayDocument() const;

  // Runs the event loop until `condition` holds or `limit` has passed.
  static bool ProcessUntil(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(30));
};

}  // namespace tallyvane::desktop::test_support
