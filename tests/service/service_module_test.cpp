// The service module on a loop of the test's own, with its waits shortened: what its timers
// do, step by step, without the program's seconds-long start.
#include "service/service_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/paths.h"
#include "foundation/categories.h"
#include "foundation/user_hooks.h"
#include "core/tcp_server/inventory_protocol.h"
#include "platform/wmi/wmi.h"
#include "tests/core_base/test_support.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using service::TServiceTimings;
using service::TTallyvane;
using ::testing::IsSupersetOf;
using tallyvane::test_support::ScopedEnv;

// Every class has no instance; each enumeration is remembered, so a test sees how many
// collections ran.
class RecordingProvider : public wmi::WmiProvider {
 public:
  bool Enumerate(const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>&) override {
    enumerated.emplace_back(schema.ClassName);
    return true;
  }
  void ExpectCollection() override { ++expected; }
  std::vector<std::string> enumerated;
  int expected = 0;
};

// The class of every category with counts: one collection asks for each of them (and for
// the classes some of them read besides).
std::vector<std::string> CategoryClasses() {
  std::vector<std::string> classes;
  for (const CategoryDefinition& definition : CategoryDefinitions) {
    if (definition.HasCounts()) classes.emplace_back(definition.RecordType);
  }
  return classes;
}

// True when no class was asked for twice.
bool EachOnce(std::vector<std::string> classes) {
  std::sort(classes.begin(), classes.end());
  return std::adjacent_find(classes.begin(), classes.end()) == classes.end();
}

TServiceTimings ShortTimings() {
  TServiceTimings timings;
  timings.InitDelay = 1;
  timings.AutoSavePause = 50;
  timings.RefreshDelay = 50;
  return timings;
}

class ServiceModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreGlobals();
    Categories.Reset();
    CurrentProgramBuild = ProgramBuild::Service;
    InstallLogHook();
    wmi::SetWmiProvider(provider_);
    fs::create_directories(folder_.Root() / "sysroot");
    // The program block's folder checks, on the temporary install folder.
    SharedSettings.SetAppPath(folder_.Install().string());
    ASSERT_TRUE(CheckLogDir());
    ASSERT_TRUE(CheckConfigDir());
    ASSERT_TRUE(CheckReportDir());
  }
  void TearDown() override {
    wmi::SetWmiProvider(nullptr);
    Hooks() = UserHooks{};
    CurrentProgramBuild = ProgramBuild::Desktop;
    ResetCoreGlobals();
    Categories.Reset();
  }

  // The server stays off: these tests are about the timers.
  void WriteSettings(const std::string& systemKeys) {
    std::ofstream ini(folder_.IniFile(), std::ios::binary);
    ini << "[System]\r\n" << systemKeys << "\r\n[Server]\r\nServerEnable=0\r\n";
  }

  // Runs the loop until `condition` holds; false when it still does not after `limit`.
  bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop_.run_one_for(10ms);
    }
    return true;
  }

  // Runs the loop until a timer of `delay`, started now, has fired: every wait that the
  // module started before, with at most that delay, has ended by then (timers of one loop
  // fire in the order of their expiry).
  void RunPast(std::chrono::milliseconds delay) {
    asio::steady_timer marker(loop_, delay);
    bool passed = false;
    marker.async_wait([&](const std::error_code&) { passed = true; });
    ASSERT_TRUE(RunUntil([&] { return passed; }));
  }

  std::size_t Count(const std::string& text) const {
    const std::string log = folder_.LogText();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  std::function<bool()> Logged(const std::string& text) const {
    return [this, text] { return Count(text) > 0; };
  }

  TInstallFolder folder_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (folder_.Root() / "xdg").string()};
  ScopedEnv sysroot_{"TALLYVANE_SYSROOT", (folder_.Root() / "sysroot").string()};
  std::shared_ptr<RecordingProvider> provider_ = std::make_shared<RecordingProvider>();
  asio::io_context loop_{1};
};

TEST_F(ServiceModuleTest, RefreshRequestsWithinTheDelayMakeOneCollectionAndOneSave) {
  WriteSettings("");
  const TServiceTimings timings = ShortTimings();
  TTallyvane module(loop_, timings);
  ASSERT_TRUE(RunUntil(Logged("[INFO] Application starts."))) << folder_.LogText();
  // Without auto-save nothing is collected at start.
  EXPECT_TRUE(provider_->enumerated.empty());
  EXPECT_FALSE(fs::exists(folder_.TodayDocument()));

  module.ArmTimerRefresh();
  module.ArmTimerRefresh();
  ASSERT_TRUE(RunUntil(Logged("[INFO] Refresh and save TalVan data."))) << folder_.LogText();
  EXPECT_TRUE(fs::exists(folder_.TodayDocument()));
  RunPast(std::chrono::milliseconds(timings.RefreshDelay));
  EXPECT_EQ(Count("Refresh and save TalVan data."), 1u);
  const std::vector<std::string> collection = provider_->enumerated;
  EXPECT_THAT(collection, IsSupersetOf(CategoryClasses()));
  EXPECT_TRUE(EachOnce(collection)) << ::testing::PrintToString(collection);

  // A request after the save starts a new wait, and a new collection.
  module.ArmTimerRefresh();
  ASSERT_TRUE(RunUntil([&] { return Count("Refresh and save TalVan data.") == 2; })) << folder_.LogText();
  std::vector<std::string> twice = collection;
  twice.insert(twice.end(), collection.begin(), collection.end());
  EXPECT_EQ(provider_->enumerated, twice);
}

// The refresh's collection comes two seconds after the request; the provider hears of it
// when the request arrives (the processor load is measured from then on), once per wait.
TEST_F(ServiceModuleTest, ARefreshRequestTellsTheProviderAtOnce) {
  WriteSettings("");
  TServiceTimings timings = ShortTimings();
  timings.RefreshDelay = 200;
  TTallyvane module(loop_, timings);
  ASSERT_TRUE(RunUntil(Logged("[INFO] Application starts."))) << folder_.LogText();
  EXPECT_EQ(provider_->expected, 0);
  module.ArmTimerRefresh();
  EXPECT_EQ(provider_->expected, 1);
  EXPECT_TRUE(provider_->enumerated.empty());
  module.ArmTimerRefresh();  // within the wait: the same collection
  EXPECT_EQ(provider_->expected, 1);
  ASSERT_TRUE(RunUntil(Logged("[INFO] Refresh and save TalVan data."))) << folder_.LogText();
  EXPECT_THAT(provider_->enumerated, IsSupersetOf(CategoryClasses()));
  EXPECT_EQ(provider_->expected, 1);
}

TEST_F(ServiceModuleTest, AutoSavePauseKeepsTheLoopFreeForAStop) {
  WriteSettings("AutoSaveConfig=1\r\n");
  TServiceTimings timings = ShortTimings();
  timings.AutoSavePause = 60000;  // never reached: the stop comes first
  {
    TTallyvane module(loop_, timings);
    // Collected when the start timer fires; saved only after the pause.
    ASSERT_TRUE(RunUntil([&] { return !provider_->enumerated.empty(); }));
    EXPECT_THAT(provider_->enumerated, IsSupersetOf(CategoryClasses()));
    EXPECT_TRUE(EachOnce(provider_->enumerated)) << ::testing::PrintToString(provider_->enumerated);
    RunPast(50ms);
    EXPECT_FALSE(fs::exists(folder_.TodayDocument()));
    EXPECT_EQ(Count("Application starts."), 0u);
    // The program's stop request: the loop ends and the module is destroyed.
  }
  // The destruction writes the missing document and logs the stop.
  EXPECT_TRUE(fs::exists(folder_.TodayDocument()));
  EXPECT_EQ(Count("[INFO] Application stops."), 1u);
  EXPECT_EQ(Count("Application starts."), 0u);
  EXPECT_TRUE(EachOnce(provider_->enumerated));
}

// A port taken at start: the first failure is logged, the tries that follow are not, and
// the server listens as soon as the port is free.
TEST_F(ServiceModuleTest, BusyPortIsTriedAgainUntilItOpens) {
  // The blocker takes a port of the system's choice and holds it: no other program can
  // take it first.
  auto blocker = std::make_unique<asio::ip::tcp::acceptor>(
      loop_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const int port = blocker->local_endpoint().port();
  {
    std::ofstream ini(folder_.IniFile(), std::ios::binary);
    ini << "[System]\r\n\r\n[Server]\r\nServerEnable=1\r\nPort=" << port << "\r\n";
  }
  TServiceTimings timings = ShortTimings();
  timings.ServerRetryPeriod = 20;
  TTallyvane module(loop_, timings);
  ASSERT_TRUE(RunUntil(Logged("[INFO] Application starts."))) << folder_.LogText();
  EXPECT_EQ(Count("[ERROR] ERR01501 : TCP Server start error. : "), 1u);
  RunPast(200ms);  // some ten tries, none of them logged
  EXPECT_EQ(Count("ERR01501"), 1u);
  // Not listening yet: no start line.
  EXPECT_EQ(Count("Inventory server listens on port"), 0u) << folder_.LogText();
  blocker.reset();
  const std::string recovered = "[INFO] TCP server listening on port " + std::to_string(port) + " after retry.";
  ASSERT_TRUE(RunUntil(Logged(recovered))) << folder_.LogText();
  EXPECT_EQ(Exchange(port, "XML TALVANEINF\n").size(), AnswerRecordSize);
  RunPast(100ms);
  EXPECT_EQ(Count(recovered), 1u);
  EXPECT_EQ(Count("ERR01501"), 1u);
  // The start line once the server listens, naming who may connect (the file has no
  // AllowedServers: this computer alone).
  const std::string startLine = "[INFO] Inventory server listens on port " + std::to_string(port) + " for " +
                                SettingsDefaults.AllowedServers + ".\r\n";
  EXPECT_EQ(Count(startLine), 1u) << folder_.LogText();
  EXPECT_LT(folder_.LogText().find(recovered), folder_.LogText().find(startLine));
}

}  // namespace
}  // namespace tallyvane::test_support
