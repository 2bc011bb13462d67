// The run sequence both programs share: the Options put in force and into the file, the
// server following its settings (a listening server keeps its port), each program's rule for a busy
// port, the steps of the end and the service unit's stop and start.
#include "core/base/run_sequence.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/daily_log.h"
#include "core/base/option_values.h"
#include "core/base/paths.h"
#include "core/base/settings.h"
#include "core/day_document/day_document.h"
#include "foundation/categories.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "tests/core_base/core_fixture.h"
#include "tests/support/loopback_client.h"

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using tallyvane::test_support::CoreTest;
using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::ServiceControlTest;
using tallyvane::test_support::WriteFile;

// A listener on every IPv4 address, holding a port so the server cannot take it.
class HeldPort {
 public:
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0) {
      throw std::runtime_error("cannot hold a port");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that was free a moment ago.
int FreePort() { return HeldPort().Port(); }

bool Accepts(int port) {
  const int fd = test_support::ConnectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The install folder checked as the program blocks check it, systemd's place taken by a
// unit folder and a systemctl that records its calls.
class RunSequenceTest : public ServiceControlTest {
 protected:
  void SetUp() override {
    ServiceControlTest::SetUp();
    UseInstallFolder();
    ASSERT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir());
  }
  void Ini(const std::string& text) { WriteFile(Paths.IniFileName, text); }
  std::string Calls() const { return Exists(dir / "calls") ? ReadFile(dir / "calls") : ""; }
  std::string LogText() const {
    const std::string file = SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log";
    return Exists(file) ? ReadFile(file) : "";
  }
  std::size_t Count(const std::string& text) const {
    const std::string log = LogText();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  static std::string StartLine(int port) {
    return "Inventory server listens on port " + std::to_string(port) + " for 127.0.0.1, ::1.";
  }
  // Every value unlike its default and unlike StartIni's.
  static TOptionValues ChangedValues(int port) {
    TOptionValues values;
    values.LogFilePrefix = "system_";  // the test reads the log under this prefix
    values.HouseKeepDay = 12;
    values.RunAsService = true;
    values.RunAsWinService = false;
    values.AutoSaveConfig = true;
    values.BackupFilePath = "/srv/inventory/";
    values.BackupFilePrefix = "Box_";
    for (std::size_t i = 0; i < values.Show.size(); ++i) values.Show[i] = !CategoryDefinitions[i].defaultShow;
    values.ServerEnable = true;
    values.ServerPort = port;
    values.ConnectionTimeout = 6500;
    return values;
  }
};

const std::string StartIni =
    "[System]\nRunAsService=0\nAutoSaveConfig=0\n[Server]\nServerEnable=0\nPort=1234\nConnection Timeout=700\n";

TEST_F(RunSequenceTest, TheOptionsAreInForceAndInTheFileAsAccepted) {
  Ini(StartIni);
  TRunSequence run({}, DesktopRunRules);
  run.Begin();
  const TOptionValues before = OptionValuesFromSettings();
  const TOptionValues accepted = ChangedValues(FreePort());
  ASSERT_NE(before, accepted);

  run.ApplyOptions(accepted);
  EXPECT_EQ(OptionValuesFromSettings(), accepted);
  EXPECT_TRUE(run.Server().Active());

  // The next start reads what the file now holds: every value as accepted.
  run.End();
  ResetCoreGlobals();
  Categories.Reset();
  UseInstallFolder();
  ASSERT_TRUE(CheckLogDir() && CheckConfigDir() && CheckReportDir());
  LoadSettings();
  EXPECT_EQ(OptionValuesFromSettings(), accepted);
  EXPECT_TRUE(boxes.empty());
}

// The registration follows the box on every Apply, changed or not, and the desktop's run
// stops the unit at its start and starts it at its end only when asked; the agent's run
// never touches it.
struct UnitCase {
  const char* name;
  TRunRules rules;
  bool runAsWinService;
  const char* calls;  // besides those of the Apply
};

class RunSequenceUnitTest : public RunSequenceTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(RunSequenceUnitTest, TheUnitIsStoppedRegisteredAndStartedAsTheRulesSay) {
  const UnitCase& c = GetParam();
  Ini(StartIni);
  Paths.ServiceExePath = SharedSettings.AppPath() + "/bin/TallyvaneService";
  TRunSequence run({}, c.rules);
  run.Begin();
  const std::string atStart = Calls();
  EXPECT_EQ(atStart, c.rules.ControlsServiceUnit ? "stop --no-block -- Tallyvane.service\n" : "");

  TOptionValues values = OptionValuesFromSettings();
  values.RunAsWinService = c.runAsWinService;
  run.ApplyOptions(values);
  run.ApplyOptions(values);
  const std::string unit = dir / "units/Tallyvane.service";
  EXPECT_EQ(Exists(unit), c.runAsWinService);
  if (c.runAsWinService) {
    EXPECT_NE(ReadFile(unit).find(Paths.ServiceExePath), std::string::npos);
  }
  const std::string afterApply = Calls();

  run.End();
  run.StartServiceWhenAsked();
  EXPECT_EQ(Calls().substr(afterApply.size()), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RunSequenceUnitTest,
    ::testing::Values(UnitCase{"DesktopAsked", DesktopRunRules, true, "start --no-block -- Tallyvane.service\n"},
                      UnitCase{"DesktopNotAsked", DesktopRunRules, false, ""},
                      UnitCase{"AgentAsked", ServiceRunRules, true, ""}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

TEST_F(RunSequenceTest, AListeningServerKeepsItsPortUntilItIsStartedAgain) {
  // The port was free a moment ago; should another test take it first, choose again.
  std::unique_ptr<TRunSequence> run;
  int first = 0;
  for (int attempt = 0; attempt < 20 && !(run && run->Server().Active()); ++attempt) {
    first = FreePort();
    Ini("[Server]\nServerEnable=1\nPort=" + std::to_string(first) + "\n");
    boxes.clear();
    run = std::make_unique<TRunSequence>(TInventoryServerHooks{}, DesktopRunRules);
    run->Begin();
    run->FinishStart();
  }
  ASSERT_TRUE(run->Server().Active()) << LogText();
  EXPECT_TRUE(Accepts(first));
  EXPECT_EQ(Count(StartLine(first)), 1u);

  // An Apply that changes no port leaves the listener as it is, with no second start line.
  TOptionValues values = OptionValuesFromSettings();
  values.ConnectionTimeout = 9000;
  run->ApplyOptions(values);
  EXPECT_TRUE(Accepts(first));
  EXPECT_EQ(Count(StartLine(first)), 1u);

  // Another port is saved and taken at the next start; until then the listener stays.
  HeldPort other;
  values.ServerPort = other.Port();
  run->ApplyOptions(values);
  ASSERT_TRUE(run->Server().Active()) << LogText();
  EXPECT_EQ(run->Server().BoundPort(), first);
  EXPECT_TRUE(Accepts(first));
  EXPECT_EQ(Settings.ServerPort, other.Port());
  EXPECT_EQ(Count(StartLine(other.Port())), 0u);

  values.ServerEnable = false;
  run->ApplyOptions(values);
  EXPECT_FALSE(run->Server().Active());
  EXPECT_FALSE(Accepts(first));
  EXPECT_TRUE(boxes.empty());
}

// A taken port: the desktop reports each failure (box and log line) and tries nothing
// again; the agent reports the first one in its log, tries again until the port is free,
// and then says so.
TEST_F(RunSequenceTest, TheDesktopReportsEveryBusyPortFailure) {
  HeldPort held;
  Ini("[Server]\nServerEnable=1\nPort=" + std::to_string(held.Port()) + "\n");
  TRunSequence run({}, DesktopRunRules);
  run.Begin();
  run.ApplyServerSettings();
  run.ApplyServerSettings();
  EXPECT_FALSE(run.Server().Active());
  EXPECT_FALSE(run.RetryPending());
  EXPECT_FALSE(run.RetryServer());
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& [kind, text] : boxes) {
    EXPECT_EQ(kind, MessageBoxKind::Error);
    EXPECT_EQ(text.rfind(std::string(ErrTcpServerStart) + " : ", 0), 0u) << text;
  }
  EXPECT_EQ(Count("[ERROR] ERR01501 : TCP Server start error. : "), 2u) << LogText();
}

TEST_F(RunSequenceTest, TheAgentReportsABusyPortOnceAndTriesAgainUntilItIsFree) {
  CurrentProgramBuild = ProgramBuild::Service;
  HeldPort held;
  const int port = held.Port();
  Ini("[Server]\nServerEnable=1\nPort=" + std::to_string(port) + "\n");
  TRunSequence run({}, ServiceRunRules);
  run.Begin();
  run.FinishStart();
  EXPECT_TRUE(run.RetryPending());
  run.ApplyServerSettings();  // still taken: not reported again
  EXPECT_TRUE(run.RetryPending());
  EXPECT_TRUE(run.RetryServer());
  EXPECT_EQ(Count("[ERROR] ERR01501 : TCP Server start error. : "), 1u) << LogText();
  EXPECT_EQ(Count("Inventory server listens"), 0u);
  EXPECT_TRUE(boxes.empty());

  held.Release();
  EXPECT_FALSE(run.RetryServer());
  EXPECT_FALSE(run.RetryPending());
  ASSERT_TRUE(run.Server().Active());
  EXPECT_TRUE(Accepts(port));
  const std::string log = LogText();
  const auto recovered = log.find("[INFO] TCP server listening on port " + std::to_string(port) + " after retry.");
  ASSERT_NE(recovered, std::string::npos) << log;
  EXPECT_GT(log.find(StartLine(port)), recovered);
  EXPECT_FALSE(run.RetryServer());  // nothing pending: no try, no line
  EXPECT_EQ(Count("after retry."), 1u);

  // Turned off while a retry is pending: nothing is tried any more.
  Settings.ServerEnable = false;
  run.ApplyServerSettings();
  ASSERT_FALSE(run.Server().Active());
  HeldPort again;
  Settings.ServerEnable = true;
  Settings.ServerPort = again.Port();
  run.ApplyServerSettings();
  EXPECT_TRUE(run.RetryPending());
  Settings.ServerEnable = false;
  run.ApplyServerSettings();
  EXPECT_FALSE(run.RetryPending());
  EXPECT_FALSE(run.Server().Active());
}

// The system refuses one of the server's threads (a limit on tasks): the start fails as a
// whole, ERR01501 says why, and it is tried again like a start on a busy port. Nothing
// listens meanwhile, "after retry" comes only with the retry that listens, and a stop
// before it does not wait the connection time-out for connections that cannot exist.
TEST_F(RunSequenceTest, TheAgentTriesAgainAStartWhoseThreadWasRefused) {
  CurrentProgramBuild = ProgramBuild::Service;
  const int port = FreePort();
  Ini("[Server]\nServerEnable=1\nPort=" + std::to_string(port) + "\nConnection Timeout=20000\n");
  TRunSequence run({}, ServiceRunRules);
  std::atomic<bool> refuse{true};
  std::atomic<int> made{0};
  run.Server().SetThreadStarter([&](std::function<void()> body) {
    // The second thread is refused: one loop runs already when the start fails.
    if (refuse.load() && made.load() == 1) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++made;
    return std::thread(std::move(body));
  });
  run.Begin();
  run.FinishStart();
  EXPECT_TRUE(run.RetryPending());
  EXPECT_FALSE(run.Server().Active());
  EXPECT_FALSE(Accepts(port));
  EXPECT_EQ(Count("[ERROR] ERR01501 : TCP Server start error. : "), 1u) << LogText();
  EXPECT_EQ(Count(std::strerror(EAGAIN)), 1u) << LogText();
  made = 0;
  EXPECT_TRUE(run.RetryServer());  // still refused: tried, not reported again
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(Count("after retry."), 0u) << LogText();
  EXPECT_EQ(Count("[ERROR] ERR01501 : TCP Server start error. : "), 1u) << LogText();

  refuse = false;
  EXPECT_FALSE(run.RetryServer());
  EXPECT_TRUE(Accepts(port));
  EXPECT_EQ(Count("[INFO] TCP server listening on port " + std::to_string(port) + " after retry."), 1u) << LogText();

  // Stopped after a start that failed part-way: nothing is left to wait for.
  Settings.ServerEnable = false;
  run.ApplyServerSettings();
  refuse = true;
  made = 0;
  Settings.ServerEnable = true;
  run.ApplyServerSettings();
  ASSERT_TRUE(run.RetryPending());
  Settings.ServerEnable = false;
  const auto start = std::chrono::steady_clock::now();
  run.ApplyServerSettings();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(run.RetryPending());
  EXPECT_FALSE(Accepts(port));
  EXPECT_EQ(Count("ERR01502"), 0u) << LogText();
}

// The end: the agent writes today's missing document, the desktop does not (it asked when
// its window closed); both stop the server, save the settings, log the stop and release
// the tables, each step also when one before it failed.
struct EndCase {
  const char* name;
  ProgramBuild build;
  TRunRules rules;
  bool confFolderLost;
  bool documentWritten;
};

class RunSequenceEndTest : public RunSequenceTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunSequenceEndTest, EachStepOfTheEndRuns) {
  const EndCase& c = GetParam();
  CurrentProgramBuild = c.build;
  const int port = FreePort();
  Ini("[Server]\nServerEnable=1\nPort=" + std::to_string(port) + "\n");
  {
    TRunSequence run({}, c.rules);
    run.Begin();
    run.ApplyServerSettings();
    ASSERT_TRUE(run.Server().Active()) << LogText();
    Settings.ConnectionTimeout = 4321;  // changed while running: the end saves it
    Categories[ciProcessor].InstanceCount = 1;
    Categories[ciProcessor].Results = {{"x"}};
    if (c.confFolderLost) {
      // A file where the folder belongs: the folder cannot be made again.
      fs::remove_all(SharedSettings.AppPath() + "/conf");
      WriteFile(SharedSettings.AppPath() + "/conf", "");
    }
    run.End();
    EXPECT_FALSE(run.Server().Active());
    EXPECT_FALSE(Accepts(port));
  }
  if (c.confFolderLost) {
    EXPECT_FALSE(Exists(Paths.IniFileName));
  } else {
    EXPECT_NE(ReadFile(Paths.IniFileName).find("Connection Timeout=4321\n"), std::string::npos)
        << ReadFile(Paths.IniFileName);
  }
  EXPECT_EQ(Exists(TodayBackupFileName()), c.documentWritten);
  EXPECT_EQ(Count("[INFO] Application stops."), 1u) << LogText();
  EXPECT_TRUE(Categories[ciProcessor].Results.empty());
}

INSTANTIATE_TEST_SUITE_P(Rules, RunSequenceEndTest,
                         ::testing::Values(
                             EndCase{"Desktop", ProgramBuild::Desktop, DesktopRunRules, false, false},
                             EndCase{"Agent", ProgramBuild::Service, ServiceRunRules, false, true},
                             EndCase{"AgentWithoutConfFolder", ProgramBuild::Service, ServiceRunRules, true, true},
                             EndCase{"DesktopWithoutConfFolder", ProgramBuild::Desktop, DesktopRunRules, true, false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The window hands its size over as it changes; the save writes the last size handed
// over, not the one loaded.
TEST_F(RunSequenceTest, TheSizeHandedOverLastIsTheOneSaved) {
  Ini("[System]\nWindowWidth=950\nWindowHeight=700\n");
  TRunSequence run({}, DesktopRunRules);
  run.Begin();
  EXPECT_EQ(Settings.WindowWidth, 950);
  SetWindowSize(1000, 720);
  SetWindowSize(910, 640);
  run.End();
  const std::string ini = ReadFile(Paths.IniFileName);
  EXPECT_NE(ini.find("WindowWidth=910\nWindowHeight=640\n"), std::string::npos) << ini;
}

}  // namespace
}  // namespace tallyvane
