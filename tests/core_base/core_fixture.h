// A clean core for each test: globals and hooks reset, the hives and the machine root in a
// temporary folder, the desktop build, the real clock.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/base/globals.h"
#include "foundation/categories.h"
#include "foundation/date_format.h"
#include "foundation/user_hooks.h"
#include "tests/core_base/test_support.h"

namespace tallyvane::test_support {

// The local time of the given calendar day and clock time.
inline SystemTime LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

class CoreTest : public ::testing::Test {
 protected:
  TempFolder dir;
  ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  ScopedEnv sysroot{"TALLYVANE_SYSROOT", dir / "root"};
  std::vector<std::pair<MessageBoxKind, std::string>> boxes;
  int endRequests = 0;

  void SetUp() override {
    ResetCoreGlobals();
    Categories.Reset();
    CurrentProgramBuild = ProgramBuild::Desktop;
    Hooks() = UserHooks{};
    Hooks().ShowMessageBox = [this](MessageBoxKind kind, const std::string& text) { boxes.emplace_back(kind, text); };
    Hooks().RequestProgramEnd = [this] { ++endRequests; };
    SetClockForTesting(nullptr);
  }
  void TearDown() override {
    Hooks() = UserHooks{};
    SetClockForTesting(nullptr);
    CurrentProgramBuild = ProgramBuild::Desktop;
    ResetCoreGlobals();
    Categories.Reset();
  }
  // An install folder with its log folder, as the program blocks leave it.
  void UseInstallFolder(const std::string& relative = "app") {
    SharedSettings.SetAppPath(dir / relative);
    std::filesystem::create_directories(SharedSettings.AppPath());
  }
};

// systemd's place taken by a unit folder, a running systemd's mark under the root, and a
// systemctl first on PATH that records its calls in dir/calls.
class ServiceControlTest : public CoreTest {
 protected:
  ScopedEnv units{"TALLYVANE_SYSTEMD_UNIT_DIR", dir / "units"};
  ScopedEnv path{"PATH", dir / "bin" + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  void SetUp() override {
    CoreTest::SetUp();
    WriteFile(dir / "bin/systemctl", "#!/bin/sh\necho \"$*\" >> \"" + dir / "calls" + "\"\n");
    ::chmod((dir / "bin/systemctl").c_str(), 0755);
    std::filesystem::create_directories(dir / "units");
    std::filesystem::create_directories(dir / "root/run/systemd/system");
  }
};

}  // namespace tallyvane::test_support
