// The whole program: the real Tallyvane binary, offscreen, in a temporary install folder,
// talked to over its TCP port.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/messages.h"
#include "tests/desktop/desktop_program.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DesktopProgramTest : public ::testing::Test {
 protected:
  TInstallFolder folder;
  int port = FreePort();

  void SetUp() override {
    // The server on a port of its own.
    PrepareDesktopProgram(
        folder, "[System]\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=1\r\nPort=" + std::to_string(port) + "\r\n");
  }
  std::map<std::string, std::string> Environment() const {
    return DesktopProgramEnvironment(folder, DesktopSnapshot());
  }
};

TEST_F(DesktopProgramTest, ServesItsPortAndKeepsASecondInstanceOut) {
  TServiceProcess first({}, Environment(), folder.Root() / "first.err",
                        ListeningOn(folder, port));
  ASSERT_TRUE(WaitUntil([&] { return folder.LogText().find(MsgApplicationStarts) != std::string::npos; }, 90s))
      << ReadWholeFile(folder.Root() / "first.err");

  // No document yet today: the fetch gets the answer record alone.
  const std::string fetch = Exchange(port, "XML TALVANEINF\n");
  ASSERT_EQ(fetch.size(), 303u);
  EXPECT_EQ(fetch.substr(0, 4), std::string("\x03XML"));
  EXPECT_EQ(fetch.substr(202, 8), std::string("\x07SUCCESS"));

  const std::string logBefore = folder.LogText();
  TServiceProcess second({}, Environment(), folder.Root() / "second.err");
  // The second start stops at its information box: it says so on standard error, since
  // nobody is there to press OK. Or it has already ended.
  const bool refused = WaitUntil(
      [&] { return ReadWholeFile(folder.Root() / "second.err").find(ErrAlreadyStarted) != std::string::npos; }, 60s);
  EXPECT_TRUE(refused) << ReadWholeFile(folder.Root() / "second.err");
  second.Signal(SIGKILL);
  second.Wait(10s);

  EXPECT_EQ(folder.LogText(), logBefore);
  const std::string refresh = Exchange(port, "REF TALVANEINF\n");
  ASSERT_EQ(refresh.size(), 303u);
  EXPECT_EQ(refresh.substr(0, 4), std::string("\x03REF"));
  // The refresh rewrites today's document two seconds later.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(folder.TodayDocument()); }, 30s));

  first.Signal(SIGTERM);
  first.Wait(10s);
}

// A logout, `kill` or Ctrl+C ends the program through its closing steps: the settings are
// saved and the stop is logged, as when the user closes it.
class DesktopStopSignalTest : public DesktopProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(DesktopStopSignalTest, EndsThroughTheClosingSteps) {
  // A window size no window takes (its menu and bars need more than a pixel): the size it
  // has at the end is a change of the run, which the closing save writes.
  const std::string head = "[System]\r\nWindowWidth=1\r\n";
  const std::string rest =
      "WindowHeight=1\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=1\r\nPort=" + std::to_string(port) + "\r\n";
  std::ofstream(folder.IniFile(), std::ios::binary | std::ios::trunc) << head << rest;
  TServiceProcess program({}, Environment(), folder.Root() / "program.err",
                          ListeningOn(folder, port));
  ASSERT_TRUE(WaitUntil([&] { return folder.LogText().find(MsgApplicationStarts) != std::string::npos; }, 90s))
      << ReadWholeFile(folder.Root() / "program.err");
  ASSERT_EQ(ReadWholeFile(folder.IniFile()), head + rest);
  program.Signal(GetParam());
  EXPECT_EQ(program.Wait(60s), 0) << ReadWholeFile(folder.Root() / "program.err");
  EXPECT_NE(folder.LogText().find(MsgApplicationStops), std::string::npos) << folder.LogText();
  const std::string saved = ReadWholeFile(folder.IniFile());
  EXPECT_EQ(saved.find(head), std::string::npos) << saved;
  EXPECT_EQ(saved.rfind("[System]\r\nWindowWidth=", 0), 0u) << saved;
  EXPECT_NE(saved.find("\r\nAutoSaveConfig=0\r\n[Server]\r\nServerEnable=1\r\nPort=" + std::to_string(port) + "\r\n"),
            std::string::npos)
      << saved;
}

INSTANTIATE_TEST_SUITE_P(Signals, DesktopStopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace tallyvane::test_support
